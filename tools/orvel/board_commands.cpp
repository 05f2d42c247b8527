// counter, counters, status: what the board counts and says of itself.
#include <memory>

#include "arguments.h"
#include "commands.h"

namespace orvel::cli {
namespace {
// Tested against StatusGet's result in Status. Other bits appear only in the raw value.
constexpr std::int32_t kStatusDigitizerBusy = 0x02;   // the one status bit the header names
}  // namespace

Report Counter(BoardSession& session, std::uint32_t counter, bool reset) {
    Report report;
    // Begin places the board first. When it returns false, the report already carries the error
    // and no counter is touched.
    if (!session.Begin(report, "counter")) return report;
    const std::int32_t board = session.Board();
    // The reset comes before the read, so "counter C reset" reports the value just after the
    // reset.
    if (reset) CounterReset(board, std::int32_t(counter));
    const std::int32_t value = CounterGet(board, std::int32_t(counter));
    report.json["counter"] = counter;
    report.json["reset"] = reset;
    report.json["value"] = value;
    // For example, counter 2 reset and then reading 0 prints "counter 2: reset, reads 0".
    report.Line(Format("counter %u: %s%d", counter, reset ? "reset, reads " : "", value));
    // Faults raised by the counter calls are added to the report last.
    session.CheckFaults(report);
    return report;
}

Report CountersMode(BoardSession& session, std::uint32_t mode) {
    Report report;
    if (!session.Begin(report, "counters")) return report;
    CountersModeSet(session.Board(), std::int32_t(mode));
    report.json["mode"] = mode;
    report.Line(Format("counters: mode %u", mode));
    session.CheckFaults(report);
    return report;
}

Report Status(BoardSession& session) {
    Report report;
    if (!session.Begin(report, "status")) return report;
    const std::int32_t status = StatusGet(session.Board());
    const bool busy = (status & kStatusDigitizerBusy) != 0;
    report.json["status"] = status;
    report.json["digitizer_busy"] = busy;
    report.Line(Format("status 0x%02X: digitizer %s", unsigned(status), busy ? "busy" : "idle"));
    session.CheckFaults(report);
    return report;
}

void AddStatus(CLI::App& app, CommandLine& line) {
    app.add_subcommand("status", "the board's status byte")->callback([&line] { line.report = Status; });
}

void AddCounter(CLI::App& app, CommandLine& line) {
    // A shared integer is used because the option writes into it during parsing, and the callback
    // that runs after AddCounter has returned must still reach it.
    auto counter = std::make_shared<std::uint32_t>(0);
    auto* cmd = app.add_subcommand("counter", "read counter C (0 to 3), or reset it");
    cmd->add_option("C", *counter, "counter 0 to 3")
        ->required()
        ->transform(InRange("counter", 0, ORVEL_COUNTER_COUNT - 1));
    auto* reset = cmd->add_subcommand("reset", "reset counter C, then read it");
    // The callback runs after parsing and copies the values into the stored work, which then needs
    // nothing from the parser. r is true only when "reset" followed C.
    cmd->callback([&line, counter, reset] {
        line.report = [c = *counter, r = reset->parsed()](BoardSession& s) { return Counter(s, c, r); };
    });
}

void AddCounters(CLI::App& app, CommandLine& line) {
    auto* cmd = app.add_subcommand("counters", "counters mode M: the mode 0 to 7 of all four counters");
    // Exactly one subcommand is required, so "counters" alone is refused, and RefusedLine then
    // lists the form "counters mode M".
    cmd->require_subcommand(1, 1);
    auto mode = std::make_shared<std::uint32_t>(0);
    auto* set = cmd->add_subcommand("mode", "set the mode 0 to 7 of all four counters");
    set->add_option("M", *mode, "mode 0 to 7")->required()->transform(InRange("counters mode", 0, 7));
    set->callback([&line, mode] { line.report = [m = *mode](BoardSession& s) { return CountersMode(s, m); }; });
}

}  // namespace orvel::cli
