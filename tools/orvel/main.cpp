// orvel [--board N] [--base ADDR] [--json] COMMAND [ARGS]
// A program above the library like any application: it includes the public
// header and links orvel (on Windows through the import library).
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>

#include "arguments.h"
#include "commands.h"

int main(int argc, char** argv) {
    using namespace orvel::cli;
    CLI::App app{"Drive, check and watch an orvel I/O board.", "orvel"};
    app.set_version_flag("--version", "orvel " ORVEL_VERSION_STRING);
    app.require_subcommand(1, 1);
    app.fallthrough();   // global options may also follow the command
    app.formatter(std::make_shared<HelpFormatter>());   // the commands added below inherit both
    CommandLine line;
    app.add_option("--board", line.options.board, "board 0 to 15 (default 0)")
        ->type_name("N")
        ->transform(Number([](const std::string& text) { return orvel::tools::ParseBoard("--board", text); }));
    // The base is checked with ORVEL_BASE's and orvel.ini's, once the board is known.
    app.add_option("--base", line.options.base, "base port, decimal or 0x hex; else ORVEL_BASE or orvel.ini")
        ->type_name("ADDR");
    app.add_flag("--json", line.options.json, "print one JSON object instead of the table");
    app.footer("Exit codes: 0 success, 1 a check failed or the board reports a fault, 2 usage error.\n"
               "Configuration: orvel.ini beside the program or named by ORVEL_CONFIG, "
               "one 'board N = 0x300' line per board.");
    // In the order --help lists them.
    for (AddCommand add : {AddInfo, AddStatus, AddRelay, AddRelays, AddGroup, AddDac, AddDacs, AddRead, AddCounter,
                           AddCounters, AddWatchdog, AddSelftest, AddPanel, AddSim})
        add(app, line);

    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return app.exit(e);
        } catch (const CLI::CallForAllHelp& e) {
            return app.exit(e);
        } catch (const CLI::CallForVersion& e) {
            return app.exit(e);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "orvel: %s\nRun 'orvel --help' for the commands.\n", RefusedLine(app, e).c_str());
            return kExitUsage;
        } catch (const orvel::tools::UsageError&) {
            if (!HelpAsked(app)) throw;
            return app.exit(CLI::CallForHelp());
        }
        BoardSession session(line.options);
        if (line.interactive) return line.interactive(session);
        return Print(line.report(session), line.options.json);
    } catch (const orvel::tools::UsageError& e) {
        std::fprintf(stderr, "orvel: %s\n", e.what());
        return kExitUsage;
    }
}
