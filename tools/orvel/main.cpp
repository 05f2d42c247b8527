// orvel [--board N] [--base ADDR] [--json] COMMAND [ARGS]
// A program above the library like any application: it includes the public
// header and links orvel (on Windows through the import library).
#include <cstdio>
#include <functional>

#include <CLI/CLI.hpp>

#include "commands.h"

namespace {

using orvel::cli::BoardSession;
using orvel::cli::Report;
using orvel::tools::ParseInRange;
using orvel::tools::UsageError;

bool OnOff(const std::string& what, const std::string& word) {
    if (word == "on") return true;
    if (word == "off") return false;
    throw UsageError(what + ": '" + word + "' is neither on nor off");
}

struct Command {
    std::function<Report(BoardSession&)> report;   // most commands
    std::function<int(BoardSession&)> interactive; // panel
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Drive, check and watch an orvel I/O board.", "orvel"};
    app.set_version_flag("--version", "orvel " ORVEL_VERSION_STRING);
    app.require_subcommand(1, 1);
    app.fallthrough();   // global options may also follow the command
    std::string boardText, baseText;
    bool json = false;
    app.add_option("--board", boardText, "board 0 to 15 (default 0)")->type_name("N");
    app.add_option("--base", baseText, "base port, decimal or 0x hex; else ORVEL_BASE or orvel.ini")
        ->type_name("ADDR");
    app.add_flag("--json", json, "print one JSON object instead of the table");
    app.footer("Exit codes: 0 success, 1 a check failed or the board reports a fault, 2 usage error.\n"
               "Configuration: orvel.ini beside the program or named by ORVEL_CONFIG, "
               "one 'board N = 0x300' line per board.");

    std::string a, b, c;   // positional words of the chosen command, checked below
    auto* info = app.add_subcommand("info", "library version, driver, and the board's base, faults and status");
    auto* status = app.add_subcommand("status", "the board's status byte");
    auto* relay = app.add_subcommand("relay", "show relay R (0 to 47), or switch it on or off");
    relay->add_option("R", a, "relay 0 to 47")->required()->type_name("");
    relay->add_option("STATE", b, "on or off")->type_name("");
    auto* relays = app.add_subcommand("relays", "all 48 relays as a grid, or set them all from 12 hex digits");
    relays->add_option("HEX48", a, "relay 0 is the lowest bit")->type_name("");
    auto* group = app.add_subcommand("group", "read or write relay group G (0 to 5)");
    group->add_option("G", a, "group 0 to 5")->required()->type_name("");
    group->add_option("VALUE", b, "0 to 255")->type_name("");
    auto* dac = app.add_subcommand("dac", "set analog output OUT (0 to 3), or read it back through its channel");
    dac->add_option("OUT", a, "output 0 to 3")->required()->type_name("");
    dac->add_option("VALUE", b, "0 to 65535")->type_name("");
    auto* dacs = app.add_subcommand("dacs", "enable or disable the analog outputs");
    dacs->add_option("STATE", a, "on or off")->required()->type_name("");
    auto* read = app.add_subcommand("read", "digitize channel CH (0 to 7)");
    read->add_option("CH", a, "channel 0 to 7")->required()->type_name("");
    read->add_option("--count", b, "readings to take, with their minimum, mean and maximum")->type_name("N");
    read->add_option("--interval", c, "milliseconds between readings")->type_name("MS");
    auto* counter = app.add_subcommand("counter", "read counter C (0 to 3), or reset it");
    counter->add_option("C", a, "counter 0 to 3")->required()->type_name("");
    counter->add_option("reset", b, "the word reset")->type_name("");
    auto* counters = app.add_subcommand("counters", "counters mode M: the mode 0 to 7 of all four counters");
    counters->add_option("mode", a, "the word mode")->required()->type_name("");
    counters->add_option("M", b, "mode 0 to 7")->required()->type_name("");
    auto* watchdog = app.add_subcommand("watchdog", "enable, disable or refresh the watchdog");
    watchdog->add_option("ACTION", a, "on, off or refresh")->required()->type_name("");
    bool yes = false, loopback = false;
    auto* selftest = app.add_subcommand("selftest", "check every relay, the enables, counters and channels");
    selftest->add_flag("--yes", yes, "do not ask before switching every relay");
    selftest->add_flag("--loopback", loopback, "outputs wired to channels 0 to 3: check each output too");
    auto* panel = app.add_subcommand("panel", "live view of the board in the terminal");
    panel->add_option("--interval", c, "milliseconds between refreshes (default 200)")->type_name("MS");
    auto* sim = app.add_subcommand("sim", "act as the world around the simulated board");
    sim->require_subcommand(1, 1);
    auto* stick = sim->add_subcommand("stick", "hold relay R open or closed");
    stick->add_option("R", a, "relay 0 to 47")->required()->type_name("");
    stick->add_option("STATE", b, "open or closed")->required()->type_name("");
    auto* unstick = sim->add_subcommand("unstick", "let relay R follow its latch again");
    unstick->add_option("R", a, "relay 0 to 47")->required()->type_name("");
    auto* input = sim->add_subcommand("input", "the code on input channel CH (4 to 7)");
    input->add_option("CH", a, "channel 4 to 7")->required()->type_name("");
    input->add_option("VALUE", b, "0 to 65535")->required()->type_name("");
    auto* count = sim->add_subcommand("count", "send N counts to counter C");
    count->add_option("C", a, "counter 0 to 3")->required()->type_name("");
    count->add_option("N", b, "counts")->required()->type_name("");
    auto* busy = sim->add_subcommand("busy", "the converter reads busy N times after each start");
    busy->add_option("N", a, "status reads")->required()->type_name("");

    // A word where the command goes that names none: say so, rather than
    // that a command is missing.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--board" || word == "--base") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-') continue;
        bool known = false;
        for (const auto* sub : app.get_subcommands({})) known = known || sub->get_name() == word;
        if (known) break;
        std::fprintf(stderr, "orvel: unknown command '%s'\nRun 'orvel --help' for the commands.\n", word.c_str());
        return orvel::cli::kExitUsage;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "orvel: %s\nRun 'orvel --help' for the commands.\n", e.what());
        return orvel::cli::kExitUsage;
    }

    using namespace orvel::cli;
    try {
        GlobalOptions options;
        options.json = json;
        if (!boardText.empty()) options.board = orvel::tools::ParseBoard("--board", boardText);
        if (app.count("--base")) options.base = baseText;
        const bool second = !b.empty();   // the command's second word was given
        Command run;
        if (info->parsed()) {
            run.report = [](BoardSession& s) { return Info(s); };
        } else if (status->parsed()) {
            run.report = [](BoardSession& s) { return Status(s); };
        } else if (relay->parsed()) {
            const auto r = ParseInRange("relay", a, 0, ORVEL_RELAY_COUNT - 1);
            std::optional<bool> state;
            if (second) state = OnOff("relay", b);
            run.report = [=](BoardSession& s) { return Relay(s, r, state); };
        } else if (relays->parsed()) {
            std::optional<std::uint64_t> pattern;
            if (!a.empty()) pattern = ParseRelayPattern(a);
            run.report = [=](BoardSession& s) { return Relays(s, pattern); };
        } else if (group->parsed()) {
            const auto g = ParseInRange("group", a, 0, ORVEL_RELAY_GROUP_COUNT - 1);
            std::optional<std::uint32_t> value;
            if (second) value = ParseInRange("group value", b, 0, 0xFF);
            run.report = [=](BoardSession& s) { return Group(s, g, value); };
        } else if (dac->parsed()) {
            const auto out = ParseInRange("output", a, 0, ORVEL_DAC_OUTPUT_COUNT - 1);
            std::optional<std::uint32_t> value;
            if (second) value = ParseInRange("output value", b, 0, 0xFFFF);
            run.report = [=](BoardSession& s) { return Dac(s, out, value); };
        } else if (dacs->parsed()) {
            const bool enable = OnOff("dacs", a);
            run.report = [=](BoardSession& s) { return Dacs(s, enable); };
        } else if (read->parsed()) {
            const auto ch = ParseInRange("channel", a, 0, ORVEL_DIGITIZER_CHANNEL_COUNT - 1);
            const bool counted = read->count("--count") > 0;
            const auto n = counted ? ParseInRange("--count", b, 1, 1000000) : 1u;
            const auto ms = read->count("--interval") ? ParseInRange("--interval", c, 0, 3600000) : 0u;
            run.report = [=](BoardSession& s) { return Read(s, ch, n, ms, counted); };
        } else if (counter->parsed()) {
            const auto n = ParseInRange("counter", a, 0, ORVEL_COUNTER_COUNT - 1);
            if (second && b != "reset") throw UsageError("counter: '" + b + "' is not reset");
            run.report = [=](BoardSession& s) { return Counter(s, n, second); };
        } else if (counters->parsed()) {
            if (a != "mode") throw UsageError("counters: '" + a + "' is not mode (counters mode M)");
            const auto mode = ParseInRange("counters mode", b, 0, 7);
            run.report = [=](BoardSession& s) { return CountersMode(s, mode); };
        } else if (watchdog->parsed()) {
            if (a != "on" && a != "off" && a != "refresh")
                throw UsageError("watchdog: '" + a + "' is not on, off or refresh");
            run.report = [=](BoardSession& s) { return Watchdog(s, a); };
        } else if (selftest->parsed()) {
            const SelftestOptions o{yes, loopback};
            run.report = [=](BoardSession& s) { return Selftest(s, o); };
        } else if (panel->parsed()) {
            PanelOptions o;
            if (panel->count("--interval")) o.intervalMs = ParseInRange("--interval", c, 20, 10000);
            if (json) throw UsageError("panel: --json does not apply to the live view");
            run.interactive = [=](BoardSession& s) { return Panel(s, o); };
        } else {
            SimAction act;
            if (stick->parsed()) {
                act = {"stick", ParseInRange("sim stick: relay", a, 0, ORVEL_RELAY_COUNT - 1), 0};
                if (b != "open" && b != "closed") throw UsageError("sim stick: '" + b + "' is neither open nor closed");
                act.value = b == "closed";
            } else if (unstick->parsed()) {
                act = {"unstick", ParseInRange("sim unstick: relay", a, 0, ORVEL_RELAY_COUNT - 1), 0};
            } else if (input->parsed()) {
                act = {"input", ParseInRange("sim input: channel", a, 4, 7), ParseInRange("sim input: value", b, 0, 0xFFFF)};
            } else if (count->parsed()) {
                act = {"count", ParseInRange("sim count: counter", a, 0, ORVEL_COUNTER_COUNT - 1),
                       ParseInRange("sim count: counts", b, 0, 0xFFFFFFFFu)};
            } else {
                act = {"busy", 0, ParseInRange("sim busy: reads", a, 0, 0xFFFF)};
            }
            run.report = [=](BoardSession& s) { return Sim(s, act); };
        }
        BoardSession session(options);
        if (run.interactive) return run.interactive(session);
        return Print(run.report(session), json);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "orvel: %s\n", e.what());
        return kExitUsage;
    }
}
