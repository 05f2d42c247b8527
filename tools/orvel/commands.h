// One function per command; each fills a report from library calls alone.
// Each command also adds its own subcommand to the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "board_session.h"
#include "report.h"

namespace CLI {
class App;
}

namespace orvel::cli {

Report Info(BoardSession& session);
Report Status(BoardSession& session);
Report Relay(BoardSession& session, std::uint32_t relay, std::optional<bool> on);
Report Relays(BoardSession& session, std::optional<std::uint64_t> pattern);
Report Group(BoardSession& session, std::uint32_t group, std::optional<std::uint32_t> value);
Report Dac(BoardSession& session, std::uint32_t output, std::optional<std::uint32_t> value);
Report Dacs(BoardSession& session, bool on);
Report Read(BoardSession& session, std::uint32_t channel, std::uint32_t count,
            std::uint32_t intervalMs, bool counted);
Report Counter(BoardSession& session, std::uint32_t counter, bool reset);
Report CountersMode(BoardSession& session, std::uint32_t mode);
Report Watchdog(BoardSession& session, const std::string& action);   // on, off, refresh

struct SelftestOptions {
    bool yes = false;
    bool loopback = false;
};
Report Selftest(BoardSession& session, const SelftestOptions& options);

struct PanelOptions {
    std::uint32_t intervalMs = 200;
};
int Panel(BoardSession& session, const PanelOptions& options);

// Acting as the world around the simulated board.
struct SimAction {
    std::string verb;                    // stick, unstick, input, count, busy
    std::uint32_t number = 0;            // relay, channel or counter
    std::uint32_t value = 0;             // closed (1) / open (0), code, counts, reads
};
Report Sim(BoardSession& session, const SimAction& action);

// The 48 relays in hex, relay 0 the lowest bit: "0x000000000428".
std::string RelayPattern(std::uint64_t pattern);
std::uint64_t ParseRelayPattern(const std::string& text);   // UsageError when not 1..12 hex digits

// The command line as parsed: the board options, and the work of the
// command it names, set by that command's callback.
struct CommandLine {
    GlobalOptions options;
    std::function<Report(BoardSession&)> report;     // most commands
    std::function<int(BoardSession&)> interactive;   // panel
};

// Each adds its command to `app`: the arguments typed and checked
// (arguments.h), and a callback that sets the work in `line`.
using AddCommand = void (*)(CLI::App& app, CommandLine& line);
void AddInfo(CLI::App& app, CommandLine& line);
void AddStatus(CLI::App& app, CommandLine& line);
void AddRelay(CLI::App& app, CommandLine& line);
void AddRelays(CLI::App& app, CommandLine& line);
void AddGroup(CLI::App& app, CommandLine& line);
void AddDac(CLI::App& app, CommandLine& line);
void AddDacs(CLI::App& app, CommandLine& line);
void AddRead(CLI::App& app, CommandLine& line);
void AddCounter(CLI::App& app, CommandLine& line);     // counter C, counter C reset
void AddCounters(CLI::App& app, CommandLine& line);    // counters mode M
void AddWatchdog(CLI::App& app, CommandLine& line);
void AddSelftest(CLI::App& app, CommandLine& line);
void AddPanel(CLI::App& app, CommandLine& line);
void AddSim(CLI::App& app, CommandLine& line);         // sim stick|unstick|input|count|busy

}  // namespace orvel::cli
