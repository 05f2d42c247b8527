// selftest: the check a technician runs after fitting a board. Every relay
// is walked on and off and read back, the enables are written, each counter
// selected and read, each channel converted; with --loopback each output is
// set to several codes and read back on its channel. The relay groups are
// restored from what the board read back at the start, the outputs from
// what their channels read then.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "relay_grid.h"
#include "terminal.h"

namespace orvel::cli {
namespace {

// Five codes across the 16-bit range; with the tolerance, code 0x4000 passes for reads from 0x3F00
// to 0x4100.
constexpr std::int32_t kLoopbackCodes[] = {0x0000, 0x4000, 0x8000, 0xC000, 0xFFFF};
constexpr std::int32_t kLoopbackTolerance = 0x100;   // codes either side

// Each Add writes a table line and a JSON row together, and Passed stays false after the first
// failing check.
class Checks {
public:
    explicit Checks(Report& report) : report_(report) {}
    void Add(const std::string& name, bool pass, const std::string& detail) {
        rows_.push_back({{"check", name}, {"pass", pass}, {"detail", detail}});
        report_.Line(Format("  %-24s %s  %s", name.c_str(), pass ? "PASS" : "FAIL", detail.c_str()));
        passed_ = passed_ && pass;
    }
    bool Passed() const { return passed_; }
    const Json& Rows() const { return rows_; }

private:
    Report& report_;
    Json rows_ = Json::array();
    bool passed_ = true;
};

// Asks before every relay is switched; standard input must be a terminal.
bool Confirmed(BoardSession& session) {
    // Without a terminal no one can answer the prompt, so a missing --yes becomes a usage error.
    if (!StdinIsTerminal())
        throw tools::UsageError("selftest switches every relay: give --yes to run it without a terminal");
    std::fprintf(stderr, "selftest switches every relay of board %d at %s, one at a time, and restores them. "
                         "Continue? [y/N] ",
                 session.Board(), tools::Hex(session.Base()->base).c_str());
    std::fflush(stderr);
    char answer[16] = "";
    // End of input or a read error counts as no; only an answer starting with y or Y goes on, and
    // an empty line declines.
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// Relay r on, read, off, read, each with the rest of its group as found.
std::string RelayFaults(std::int32_t board, std::uint32_t group, std::uint8_t found, Json& named) {
    std::string faults;
    for (std::uint32_t bit = 0; bit < 8; ++bit) {
        const std::uint8_t mask = std::uint8_t(1u << bit);
        // The other seven bits stay as found, so only one relay changes state at a time.
        RelayGroupSet(board, group, found | mask);
        const bool closes = (RelayGroupGet(board, group) & mask) != 0;
        RelayGroupSet(board, group, found & ~mask);
        const bool opens = (RelayGroupGet(board, group) & mask) == 0;
        if (closes && opens) continue;
        const std::uint32_t relay = group * 8 + bit;
        named.push_back(relay);
        // A relay that reads closed after being opened is reported as "stays closed" even if it
        // also failed to close.
        faults += Format("%srelay %u %s", faults.empty() ? "" : ", ", relay,
                         !opens ? "stays closed" : "does not close");
    }
    // The group is put back to its found byte after the walk, whether or not any relay failed.
    RelayGroupSet(board, group, found);
    return faults;
}

}  // namespace

Report Selftest(BoardSession& session, const SelftestOptions& options) {
    Report report;
    report.json["command"] = "selftest";
    session.Describe(report);
    session.RequireBase();
    // The confirmation comes before Place, so a declined run switches nothing and reports no
    // checks.
    if (!options.yes && !Confirmed(session)) {
        report.Warn("selftest not run: not confirmed");
        report.json["pass"] = false;
        report.json["checks"] = Json::array();
        return report;
    }
    if (!session.Place(report)) return report;
    const std::int32_t board = session.Board();
    Checks checks(report);
    report.Line(Format("selftest of board %d at %s", board, tools::Hex(session.Base()->base).c_str()));
    report.Line(Format("  %-24s %s", "check", "result"));

    // found is both the restore target in RelayFaults and the reference for the final "relays
    // restored" check.
    const RelayGroups found = RelayGroupsRead(board);
    Json stuck = Json::array();
    for (std::uint32_t g = 0; g < found.size(); ++g) {
        const std::string faults = RelayFaults(board, g, found[g], stuck);
        checks.Add(Format("relays %u..%u", g * 8, g * 8 + 7), faults.empty(), faults.empty() ? "on and off" : faults);
    }

    // The enables cannot be read; writing them must at least reach the board.
    DacsEnableSet(board, 1);
    // The watchdog is enabled, refreshed and disabled again; only the port-access flag judges the
    // enables because they cannot be read back.
    WatchdogEnableSet(board, 1);
    WatchdogRefresh(board);
    WatchdogEnableSet(board, 0);
    // With --loopback the outputs stay enabled for the loopback checks; otherwise they end up off.
    DacsEnableSet(board, options.loopback ? 1 : 0);
    checks.Add("enables", (FaultFlagsGet(board) & ORVEL_FAULT_PORT_ACCESS_FAILED) == 0,
               "outputs and watchdog written (left off: the board cannot report them)");

    for (std::int32_t c = 0; c < ORVEL_COUNTER_COUNT; ++c) {
        // Any counter value passes; the check fails only on a port-access fault.
        const std::int32_t value = CounterGet(board, c);
        checks.Add(Format("counter %d", c), (FaultFlagsGet(board) & ORVEL_FAULT_PORT_ACCESS_FAILED) == 0,
                   Format("reads %d", value));
    }

    // These readings are kept so each output can be set back to what its channel read before the
    // loopback test.
    std::int32_t channels[ORVEL_DIGITIZER_CHANNEL_COUNT];
    for (std::int32_t ch = 0; ch < ORVEL_DIGITIZER_CHANNEL_COUNT; ++ch) {
        DigitizerChanSet(board, ch);
        channels[ch] = Digitize(board);
        // ORVEL_DIGITIZE_TIMEOUT is a value, not a code, so that channel fails its check.
        const bool ok = channels[ch] != ORVEL_DIGITIZE_TIMEOUT;
        checks.Add(Format("channel %d", ch), ok,
                   ok ? Format("reads %d (0x%04X)", channels[ch], unsigned(channels[ch]))
                      : std::string("time-out (converter stayed busy)"));
    }

    if (options.loopback) {
        for (std::int32_t out = 0; out < ORVEL_DAC_OUTPUT_COUNT; ++out) {
            std::string bad;
            for (std::int32_t code : kLoopbackCodes) {
                DacOutputSet(board, out, code);
                // Output n is read on channel n, so --loopback needs each output wired to the
                // channel of the same number.
                DigitizerChanSet(board, out);
                const std::int32_t read = Digitize(board);
                // A read of 0x4180 for code 0x4000 is 0x180 away, beyond 0x100, so it fails.
                if (std::abs(read - code) > kLoopbackTolerance)
                    bad += Format("%s0x%04X reads 0x%04X", bad.empty() ? "" : ", ", unsigned(code), unsigned(read));
            }
            // Back to what its channel read before the test.
            const std::int32_t before = channels[out] == ORVEL_DIGITIZE_TIMEOUT ? 0 : channels[out];
            // A channel that timed out earlier leaves no reading, so its output is set back to 0.
            DacOutputSet(board, out, before);
            checks.Add(Format("output %d -> channel %d", out, out), bad.empty(),
                       bad.empty() ? Format("5 codes within %d", kLoopbackTolerance) : bad);
        }
        // After the loopback checks the outputs end disabled, the same final state as without
        // --loopback.
        DacsEnableSet(board, 0);
    }

    // Comparing every group with the start confirms each RelayFaults call put its group back.
    const RelayGroups after = RelayGroupsRead(board);
    checks.Add("relays restored", after == found, "read back " + RelayPattern(RelayPatternOf(after)) + ", found " +
                                                   RelayPattern(RelayPatternOf(found)));
    const std::int32_t flags = FaultFlagsGet(board);
    // Any fault flag fails this check, not only port access.
    checks.Add("fault flags", flags == 0, FaultText(flags));

    report.json["loopback"] = options.loopback;
    report.json["checks"] = checks.Rows();
    report.json["failed_relays"] = stuck;
    report.json["pass"] = checks.Passed();
    report.json["faults"] = FaultNames(flags);
    report.Line(checks.Passed() ? "selftest passed" : "selftest FAILED");
    // Failed checks set the exit code here directly, because Checks does not call Warn.
    if (!checks.Passed()) report.exit = kExitCheckFailed;
    return report;
}

void AddSelftest(CLI::App& app, CommandLine& line) {
    // The flags fill a shared SelftestOptions, which the callback copies into the report closure
    // after parsing.
    auto options = std::make_shared<SelftestOptions>();
    auto* cmd = app.add_subcommand("selftest", "check every relay, the enables, counters and channels");
    cmd->add_flag("--yes", options->yes, "do not ask before switching every relay");
    cmd->add_flag("--loopback", options->loopback, "outputs wired to channels 0 to 3: check each output too");
    cmd->callback([&line, options] { line.report = [o = *options](BoardSession& s) { return Selftest(s, o); }; });
}

}  // namespace orvel::cli
