// info: which library this is, whether the driver is there, and the board.
#include <CLI/CLI.hpp>

#include <cstring>

#include "commands.h"
#include "sim_world.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace orvel::cli {
namespace {

#if defined(_WIN32)
// orvel.dll's version resource, as Explorer shows it: the file version and
// the description, which names the simulation in bin/sim.
void DllVersion(Report& report) {
    // The handle is found only if the DLL is already loaded in this process. Otherwise the report
    // gets no "dll" entry at all.
    HMODULE dll = GetModuleHandleA("orvel.dll");
    char path[MAX_PATH] = "";
    if (!dll || !GetModuleFileNameA(dll, path, sizeof path)) return;
    Json info = {{"file", path}};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    // A size of 0 means there is no version resource. The buffer is then empty, and both fields
    // stay empty strings.
    std::string data(size, '\0');
    std::string description, version;
    if (size && GetFileVersionInfoA(path, 0, size, data.data())) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root block "\\" gives the fixed info. The file version is four 16-bit parts packed
        // in two DWORDs: MS 0x00010002 and LS 0x00030004 read as 1.2.3.4.
        if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
            version = Format("%u.%u.%u.%u", unsigned(HIWORD(fixed->dwFileVersionMS)),
                             unsigned(LOWORD(fixed->dwFileVersionMS)), unsigned(HIWORD(fixed->dwFileVersionLS)),
                             unsigned(LOWORD(fixed->dwFileVersionLS)));
        char* text = nullptr;
        // Only the US English, Unicode string table is looked up. A DLL whose strings sit under
        // another language gives an empty description.
        if (VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                           reinterpret_cast<void**>(&text), &length) && text)
            description = text;
    }
    info["version"] = version;
    info["description"] = description;
    report.json["dll"] = info;
    report.Line(Format("dll        %s %s (%s)", path, version.c_str(), description.c_str()));
}
#endif

}  // namespace

Report Info(BoardSession& session) {
    Report report;
    // Info does not call Begin, so it still reports when there is no base or the board cannot be
    // placed.
    report.json["command"] = "info";
    session.Describe(report);
    const std::int32_t board = session.Board();
    // The board counts as simulated whenever a SimWorld exists in this process.
    const bool simulated = SimWorld::Find() != nullptr;
    report.json["version"] = ORVEL_VERSION_STRING;
    report.Line("orvel      " ORVEL_VERSION_STRING " (library header)");
#if defined(_WIN32)
    DllVersion(report);
#endif
    report.json["simulated"] = simulated;
    const char* hostDriver = SimWorld::HostDriverKind();
    // Named only where it is not the simulation: "ports" or "none".
    if (!simulated && hostDriver) report.json["host_driver"] = hostDriver;
    // The kind is chosen in this order: the simulation, then a host driver named "ports", then any
    // other named driver, and with no named driver the WINDRVR one.
    const std::string kind = simulated                                          ? "simulated"
                             : hostDriver && std::strcmp(hostDriver, "ports") == 0 ? "real (port driver, ORVEL_DRIVER=ports)"
                             : hostDriver                                        ? "none (ORVEL_DRIVER names no driver)"
                                                                                 : "real (WINDRVR driver)";
    report.Line("board kind " + kind);
    // This is read before this command places the board.
    const bool driver = (FaultFlagsGet(board) & ORVEL_FAULT_DRIVER_NOT_OPEN) == 0;
    report.json["driver"] = driver;
    report.Line(std::string("driver     ") + (driver ? "present" : "not present"));
    const auto& base = session.Base();
    if (base) {
        report.json["base_origin"] = base->origin;
        report.Line(Format("board %-4d at %s (from %s)", board, tools::Hex(base->base).c_str(),
                           base->origin.c_str()));
        // The board is placed here directly, so the flags read below reflect this placing. Without
        // a base, those flags are the ones from before any placing.
        SetBaseAdrs(board, base->base);
    } else {
        report.json["base_origin"] = nullptr;
        report.Line(Format("board %-4d not placed: no --base, ORVEL_BASE or orvel.ini entry", board));
    }
    const std::int32_t flags = FaultFlagsGet(board);
    report.json["faults"] = FaultNames(flags);
    report.Line("faults     " + FaultText(flags));
    // The status is read only from a placed board with no faults, and is null otherwise.
    if (base && flags == 0) {
        const std::int32_t status = StatusGet(board);
        report.json["status"] = status;
        report.Line(Format("status     0x%02X", unsigned(status)));
    } else {
        report.json["status"] = nullptr;
    }
    // CheckFaults reads the flags again and overwrites "faults", adding a warning when any flag is
    // set.
    session.CheckFaults(report);
    return report;
}

void AddInfo(CLI::App& app, CommandLine& line) {
    app.add_subcommand("info", "library version, driver, and the board's base, faults and status")
        ->callback([&line] { line.report = Info; });
}

}  // namespace orvel::cli
