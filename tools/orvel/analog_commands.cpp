// dac, dacs, read: the analog outputs and the digitizer.
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "arguments.h"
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

// A time-out becomes JSON null, so a reading of 0x7FFF stays a number.
Json ReadingJson(Reading reading) { return reading ? Json(*reading) : Json(nullptr); }

// Aligned pads the decimal to five places for the counted list: 4660 gives " 4660 (0x1234)".
std::string ReadingText(Reading reading, bool aligned = false) {
    if (!reading) return "time-out (converter stayed busy)";
    return Format(aligned ? "%5d (0x%04X)" : "%d (0x%04X)", *reading, unsigned(*reading));
}

}  // namespace

// With a value, writes the output; without, selects the channel of the same number and digitizes
// it. Faults are checked on either path; if Begin fails, its report is returned as it stands.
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
        // A time-out gets a warning as well as its text line.
        if (!reading) report.Warn(Format("channel %u timed out", output));
    }
    session.CheckFaults(report);
    return report;
}

// Writes the outputs' enable and reports the watchdog as off beside it, since one port write sets
// both (see kEnablesNote).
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

// refresh only refreshes; any other action sets the enable, on giving 1 and anything else 0, and
// the report names the outputs off, as the same write sets them.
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

// Selects the channel once, then takes count readings, sleeping intervalMs between them but not
// before the first. Time-outs stay in readings as null, are counted, and are left out of min, mean
// and max: readings 10, time-out, 20 give min 10, mean 15.0, max 20 and one time-out.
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
        // Without --count, AddRead passes a count of 1, so there is exactly one reading to show.
        report.Line(Format("channel %u: %s", channel, ReadingText(codes[0]).c_str()));
    } else {
        // Counted readings are numbered from 1 in a six-wide column.
        for (std::size_t i = 0; i < codes.size(); ++i)
            report.Line(Format("%6zu  %s", i + 1, ReadingText(codes[i], true).c_str()));
    }
    if (!good.empty()) {
        // Min and max come from one pass over the good readings; the mean is over them alone, in
        // double.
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
        // Every reading timed out: all three are null rather than left absent.
        report.json["min"] = report.json["mean"] = report.json["max"] = nullptr;
    }
    // Warned whether or not --count was given.
    if (timeouts)
        report.Warn(Format("channel %u: %u of %zu readings timed out (0x7FFF: converter stayed busy)", channel,
                           timeouts, codes.size()));
    session.CheckFaults(report);
    return report;
}

// Options bind to a shared Args that outlives this function; the callback copies it into the
// report lambda once parsing is done, so the command later runs on those values. VALUE left out
// means read the output back.
void AddDac(CLI::App& app, CommandLine& line) {
    struct Args {
        std::uint32_t output = 0;
        std::optional<std::uint32_t> value;
    };
    auto args = std::make_shared<Args>();
    auto* cmd = app.add_subcommand("dac", "set analog output OUT (0 to 3), or read it back through its channel");
    cmd->add_option("OUT", args->output, "output 0 to 3")
        ->required()
        ->transform(InRange("output", 0, ORVEL_DAC_OUTPUT_COUNT - 1));
    cmd->add_option("VALUE", args->value, "0 to 65535")->transform(InRange("output value", 0, 0xFFFF));
    cmd->callback([&line, args] { line.report = [a = *args](BoardSession& s) { return Dac(s, a.output, a.value); }; });
}

// STATE must be on or off; the bool bound to it is copied into the report lambda in the callback.
void AddDacs(CLI::App& app, CommandLine& line) {
    auto on = std::make_shared<bool>(false);
    auto* cmd = app.add_subcommand("dacs", "enable or disable the analog outputs");
    cmd->add_option("STATE", *on, "on or off")->required()->check(OneOf("dacs", {"on", "off"}));
    cmd->callback([&line, on] { line.report = [enable = *on](BoardSession& s) { return Dacs(s, enable); }; });
}

// --count given, even as 1, makes the output counted with min, mean and max; left out, one reading
// is shown plainly.
void AddRead(CLI::App& app, CommandLine& line) {
    struct Args {
        std::uint32_t channel = 0;
        std::optional<std::uint32_t> count;
        std::uint32_t intervalMs = 0;
    };
    auto args = std::make_shared<Args>();
    auto* cmd = app.add_subcommand("read", "digitize channel CH (0 to 7)");
    cmd->add_option("CH", args->channel, "channel 0 to 7")
        ->required()
        ->transform(InRange("channel", 0, ORVEL_DIGITIZER_CHANNEL_COUNT - 1));
    cmd->add_option("--count", args->count, "readings to take, with their minimum, mean and maximum")
        ->type_name("N")
        ->transform(InRange("--count", 1, 1000000));
    // --interval defaults to 0, no sleep between readings.
    cmd->add_option("--interval", args->intervalMs, "milliseconds between readings")
        ->type_name("MS")
        ->transform(InRange("--interval", 0, 3600000));
    cmd->callback([&line, args] {
        line.report = [a = *args](BoardSession& s) {
            return Read(s, a.channel, a.count.value_or(1), a.intervalMs, a.count.has_value());
        };
    });
}

// ACTION is checked against on, off and refresh, then copied into the report lambda.
void AddWatchdog(CLI::App& app, CommandLine& line) {
    auto action = std::make_shared<std::string>();
    auto* cmd = app.add_subcommand("watchdog", "enable, disable or refresh the watchdog");
    cmd->add_option("ACTION", *action, "on, off or refresh")
        ->required()
        ->check(OneOf("watchdog", {"on", "off", "refresh"}));
    cmd->callback([&line, action] { line.report = [a = *action](BoardSession& s) { return Watchdog(s, a); }; });
}

}  // namespace orvel::cli
