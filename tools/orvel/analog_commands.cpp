// dac, dacs, read: the analog outputs and the digitizer.
#include <algorithm>
#include <chrono>
#include <thread>

#include "commands.h"
#include "digitizer.h"

namespace orvel::cli {
namespace {

// The control port holds both enables and cannot be read: the library
// writes the other enable as this process last set it, which for a fresh
// process is off. Said every time, so that nobody is surprised.
const char* kEnablesNote = "one port holds both enables";

// A reading, or nothing when the converter stayed busy (a true 0x7FFF is a reading).
using Reading = std::optional<std::uint16_t>;

Json ReadingJson(Reading reading) { return reading ? Json(*reading) : Json(nullptr); }

std::string ReadingText(Reading reading, bool aligned = false) {
    if (!reading) return "time-out (converter stayed busy)";
    return Format(aligned ? "%5d (0x%04X)" : "%d (0x%04X)", *reading, unsigned(*reading));
}

}  // namespace

Report Dac(BoardSession& session, std::uint32_t output, std::optional<std::uint32_t> value) {
    Report report;
    if (!session.Begin(report, "dac")) return report;
    const std::int32_t board = session.Board();
    report.json["output"] = output;
    if (value) {
        DacOutputSet(board, std::int32_t(output), std::int32_t(*value));
        report.json["value"] = *value;
        report.Line(Format("output %u: set to %u (0x%04X)", output, *value, *value));
    } else {
        // Nothing reads an output's latch; the loopback wiring (outputs to
        // channels 0 to 3, as on the simulated board) shows what it drives.
        DigitizerChanSet(board, std::int32_t(output));
        const Reading reading = tools::ReadDigitizer(board);
        report.json["channel"] = output;
        report.json["reading"] = ReadingJson(reading);
        report.Line(Format("output %u: reads %s on channel %u", output, ReadingText(reading).c_str(), output));
        if (!reading) report.Warn(Format("channel %u timed out", output));
    }
    session.CheckFaults(report);
    return report;
}

Report Dacs(BoardSession& session, bool on) {
    Report report;
    if (!session.Begin(report, "dacs")) return report;
    DacsEnableSet(session.Board(), on ? 1 : 0);
    report.json["dacs"] = on ? "on" : "off";
    report.json["watchdog"] = "off";
    report.Line(Format("outputs: %s (the same write turns the watchdog off: %s)", on ? "enabled" : "disabled",
                       kEnablesNote));
    session.CheckFaults(report);
    return report;
}

Report Watchdog(BoardSession& session, const std::string& action) {
    Report report;
    if (!session.Begin(report, "watchdog")) return report;
    const std::int32_t board = session.Board();
    if (action == "refresh") {
        WatchdogRefresh(board);
        report.json["watchdog"] = "refreshed";
        report.Line("watchdog: refreshed");
    } else {
        const bool on = action == "on";
        WatchdogEnableSet(board, on ? 1 : 0);
        report.json["watchdog"] = action;
        report.json["dacs"] = "off";
        report.Line(Format("watchdog: %s (the same write turns the outputs off: %s)", on ? "enabled" : "disabled",
                           kEnablesNote));
    }
    session.CheckFaults(report);
    return report;
}

Report Read(BoardSession& session, std::uint32_t channel, std::uint32_t count, std::uint32_t intervalMs,
            bool counted) {
    Report report;
    if (!session.Begin(report, "read")) return report;
    const std::int32_t board = session.Board();
    DigitizerChanSet(board, std::int32_t(channel));
    std::vector<Reading> codes;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0 && intervalMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        codes.push_back(tools::ReadDigitizer(board));
    }
    std::vector<std::int32_t> good;
    Json readings = Json::array();
    for (auto code : codes) {
        readings.push_back(ReadingJson(code));
        if (code) good.push_back(*code);
    }
    const std::uint32_t timeouts = std::uint32_t(codes.size() - good.size());
    report.json["channel"] = channel;
    report.json["readings"] = readings;
    report.json["timeouts"] = timeouts;
    if (!counted) {
        report.Line(Format("channel %u: %s", channel, ReadingText(codes[0]).c_str()));
    } else {
        for (std::size_t i = 0; i < codes.size(); ++i)
            report.Line(Format("%6zu  %s", i + 1, ReadingText(codes[i], true).c_str()));
    }
    if (!good.empty()) {
        const auto [lo, hi] = std::minmax_element(good.begin(), good.end());
        double sum = 0;
        for (auto g : good) sum += g;
        const double mean = sum / double(good.size());
        report.json["min"] = *lo;
        report.json["mean"] = mean;
        report.json["max"] = *hi;
        if (counted)
            report.Line(Format("channel %u: min %d (0x%04X), mean %.1f, max %d (0x%04X), %u time-outs in %zu readings",
                               channel, *lo, unsigned(*lo), mean, *hi, unsigned(*hi), timeouts, codes.size()));
    } else {
        report.json["min"] = report.json["mean"] = report.json["max"] = nullptr;
    }
    if (timeouts)
        report.Warn(Format("channel %u: %u of %zu readings timed out (0x7FFF: converter stayed busy)", channel,
                           timeouts, codes.size()));
    session.CheckFaults(report);
    return report;
}

}  // namespace orvel::cli
