// orvel-modbus: a Modbus TCP server for the boards of this PC.
//
//   orvel-modbus [--listen ADDR:PORT] [--board N=BASE]... [--read-only] [--allow CIDR]...
//                [--idle-timeout S] [--comm-timeout S] [--safe-on-exit] [--log FILE] [--service]
//
// Boards also come from the tools' configuration file (orvel.ini beside the
// program, or the file named by ORVEL_CONFIG). See docs/modbus.md.
#include <CLI/CLI.hpp>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board_config.h"
#include "faults.h"
#include "log.h"
#include "numbers.h"
#include "orvel.h"
#include "server.h"
#include "service.h"
#include "stop_signal.h"

namespace {

using namespace orvel;
using modbus::Log;

// Time-outs from a tenth of a second to a day: beyond that a time-out is a typo.
constexpr double kTimeoutLeast = 0.1;
// The two bounds are passed to ParseSeconds for both --idle-timeout and --comm-timeout, so both
// options accept the same range.
constexpr double kTimeoutMost = 86400;

// "ADDR:PORT" or ":PORT" or "ADDR".
void ParseListen(const std::string& text, modbus::ServerOptions& options) {
    const auto colon = text.rfind(':');
    const std::string address = colon == std::string::npos ? text : text.substr(0, colon);
    std::uint32_t ip;
    if (!address.empty()) {
        if (!modbus::net::ParseIpv4(address, ip))
            throw tools::UsageError("--listen: '" + text + "' is not an IPv4 address and port (ADDR:PORT)");
        options.listenAddress = address;
    }
    // The port may be 0, which the help text describes as any free port; the port actually bound
    // is reported to RunServer's callback.
    if (colon != std::string::npos)
        options.port = static_cast<int>(tools::ParseInRange("--listen port", text.substr(colon + 1), 0, 65535));
}

// The command line as given, checked once the log is open (a service's
// refusals go to its log).
struct Settings {
    // The default goes through ParseListen in Serve just like a given value, so both are checked
    // the same way.
    std::string listen = "127.0.0.1:1502";
    std::vector<std::string> boards, allow;
    std::optional<std::string> idleTimeout, commTimeout, log;
    bool service = false;
    modbus::ServerOptions options;
};

// Declared ahead of main, which calls it, and defined after it in the same unnamed namespace.
int Serve(Settings& settings);

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"orvel-modbus: a Modbus TCP server for the orvel boards of this PC (unit id N+1 is board N)"};
    app.set_version_flag("--version", std::string("orvel-modbus ") + ORVEL_VERSION_STRING);
    Settings settings;
    auto& options = settings.options;
    app.add_option("--listen", settings.listen, "address and port to listen on (default 127.0.0.1:1502; port 0: any free one, printed)");
    app.add_option("--board", settings.boards, "a board to serve and its base, N=BASE (0..15 = 0x100..0xFFE0); repeatable");
    app.add_flag("--read-only", options.gateway.readOnly, "answer every write with exception 0x01");
    app.add_option("--allow", settings.allow, "accept clients only from this IPv4 network (a.b.c.d/n); repeatable");
    app.add_option("--idle-timeout", settings.idleTimeout, "drop a client silent this many seconds, 0.1 to 86400 (default 60)");
    app.add_option("--comm-timeout", settings.commTimeout,
                   "safe state for every board when no request came for this many seconds, 0.1 to 86400 "
                   "(default: never)");
    app.add_flag("--safe-on-exit", options.safeOnExit, "leave every board in the safe state on exit");
    app.add_option("--log", settings.log, "log to FILE, appended, each line with its time (default: stderr)");
#ifdef _WIN32
    app.add_flag("--service", settings.service,
                 "run as a Windows service under the service control manager (sc create ...; "
                 "log default %ProgramData%\\orvel\\orvel-modbus.log)");
#endif
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11's exit prints the help, version or error and returns 0 for --help and --version;
        // any other parse error ends the program with 2.
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
#ifdef _WIN32
    // As a service, all the checking and serving happen inside the service's callback.
    if (settings.service) return modbus::RunAsService([&] { return Serve(settings); });
#endif
    return Serve(settings);
}

namespace {

int Serve(Settings& settings) {
    auto& options = settings.options;
    auto& log = settings.log;
#ifdef _WIN32
    // The default service log is chosen before anything is checked, so the refusals below are
    // written to it.
    if (settings.service && !log) log = modbus::DefaultServiceLog();
#endif
    std::string error;
    // When the file cannot be opened, the log stays on stderr, so the error is reported there.
    if (log && !modbus::LogToFile(*log, error)) {
        Log(error);
        return 2;
    }

    // Indexed by board slot; only configured slots are filled and read.
    std::uint32_t bases[modbus::kBoardSlots] = {};
    try {
        ParseListen(settings.listen, options);
        if (settings.idleTimeout)
            options.idleTimeout = tools::ParseSeconds("--idle-timeout", *settings.idleTimeout, kTimeoutLeast, kTimeoutMost);
        if (settings.commTimeout)
            options.commTimeout = tools::ParseSeconds("--comm-timeout", *settings.commTimeout, kTimeoutLeast, kTimeoutMost);
        for (const auto& cidr : settings.allow) {
            modbus::net::Cidr network;
            if (!modbus::net::ParseCidr(cidr, network))
                throw tools::UsageError("--allow: '" + cidr + "' is not an IPv4 network (a.b.c.d/n)");
            options.allow.push_back(network);
        }
        // The configuration file is read first and the --board options after, so a --board naming
        // a slot the file also places replaces that base.
        const tools::BoardConfig config = tools::BoardConfig::LoadDefault();
        for (std::uint32_t b = 0; b < modbus::kBoardSlots; ++b)
            if (auto choice = config.BaseOf(b)) {
                options.gateway.configured[b] = true;
                bases[b] = choice->base;
            }
        for (const auto& placement : settings.boards) {
            const auto equals = placement.find('=');
            if (equals == std::string::npos)
                throw tools::UsageError("--board: '" + placement + "' is not N=BASE (for example 0=0x300)");
            const std::uint32_t b = tools::ParseBoard("--board", placement.substr(0, equals));
            bases[b] = tools::ParseBase("--board base", placement.substr(equals + 1));
            options.gateway.configured[b] = true;
        }
    } catch (const tools::UsageError& e) {
        Log(e.what());
        return 2;
    }
    bool any = false;
    // At least one slot must be configured, from the file or the command line, or the server does
    // not start.
    for (bool configured : options.gateway.configured) any = any || configured;
    if (!any) {
        Log("no board to serve: give --board N=BASE (for example --board 0=0x300) or `board N = BASE` lines in "
            "orvel.ini");
        return 2;
    }

    for (int b = 0; b < modbus::kBoardSlots; ++b) {
        if (!options.gateway.configured[b]) continue;
        // The base is set before the faults are read, so the logged faults are those of the board
        // at that base.
        SetBaseAdrs(b, bases[b]);
        const std::int32_t faults = FaultFlagsGet(b);
        Log("board " + std::to_string(b) + " at " + tools::Hex(bases[b]) + " is unit " + std::to_string(b + 1) +
            "; faults: " + tools::FaultText(faults) +
            ((faults & tools::kFaultsUnreached) ? " (cannot be reached: its requests are answered with exception 0x0B)"
                                                : ""));
    }
    if (options.gateway.readOnly) Log("read-only: every write is refused");

    // Static so that the captureless stop-signal handler can reach it; RunServer is given the same
    // flag.
    static std::atomic<bool> stop{false};
    modbus::OnStopSignal([] { stop.store(true); });
    // The callback receives the port actually bound, which is the only way to learn it when port 0
    // was asked for.
    const int result = modbus::RunServer(options, stop, Log, [&](int port) {
        // Loopback is judged from the address text alone: any address starting "127." counts as
        // this computer only.
        const bool loopback = options.listenAddress.rfind("127.", 0) == 0;
        Log("listening on " + options.listenAddress + ":" + std::to_string(port) +
            (loopback ? " (this computer only)"
                      : " (reachable from the network" + std::string(options.allow.empty() ? "; no --allow" : "") + ")"));
#ifdef _WIN32
        modbus::ServiceRunning();
#endif
    });
    Log("stopped");
    modbus::StopSignalDone();
    return result;
}

}  // namespace
