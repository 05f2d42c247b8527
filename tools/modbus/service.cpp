/*
 * Runs the server as a Windows service. RunAsService hands this thread to the service control
 * manager's dispatcher, which calls ServiceMain. ServiceMain registers Control, reports the start
 * as pending, runs the stored serve function and reports the service stopped with its exit code.
 * The serve function calls ServiceRunning once it listens. Control turns a stop or shut-down into
 * RequestStop. The file-level variables carry the serve function, the status handle and the result
 * between these callbacks, since the dispatcher passes none of the caller's data to ServiceMain.
 */
#include "service.h"

#include <windows.h>

#include <cstdio>

#include "stop_signal.h"

namespace orvel::modbus {

namespace {

wchar_t serviceName[] = L"orvel-modbus";   // ignored for a service of its own process
SERVICE_STATUS_HANDLE statusHandle = nullptr;
// Points at RunAsService's argument; valid only while the dispatcher call in RunAsService has not
// returned.
const std::function<int()>* serveService = nullptr;
int serviceResult = 0;

// The checkpoint rises with each pending report, so the manager sees progress. A nonzero exit
// code, such as RunServer's 1, is reported as ERROR_SERVICE_SPECIFIC_ERROR carrying that code.
void Report(DWORD state, DWORD waitHint = 0, int exitCode = 0) {
    static DWORD checkPoint = 0;
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Stop and shut-down controls are offered only while running, so none arrive during the start.
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? ++checkPoint : 0;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // The loop looks at the stop flag every 50 ms; leaving the boards
        // safe takes a few port writes more.
        Report(SERVICE_STOP_PENDING, 5000);
        RequestStop();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
    statusHandle = RegisterServiceCtrlHandlerExW(serviceName, Control, nullptr);
    if (!statusHandle) {
        serviceResult = 1;
        return;
    }
    Report(SERVICE_START_PENDING, 10000);
    // Blocks for the whole life of the service; it returns once Control's RequestStop has ended
    // the loop.
    serviceResult = (*serveService)();
    Report(SERVICE_STOPPED, 0, serviceResult);
}

}  // namespace

int RunAsService(const std::function<int()>& serve) {
    serveService = &serve;
    SERVICE_TABLE_ENTRYW table[] = {{serviceName, ServiceMain}, {nullptr, nullptr}};
    // Returns only after ServiceMain has finished, so serviceResult holds serve's result, or 1
    // when registration failed.
    if (StartServiceCtrlDispatcherW(table)) return serviceResult;
    const DWORD error = GetLastError();
    // The error the dispatcher gives when the program was started from a console rather than by
    // the manager.
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        // The line to register it names this very program.
        char program[MAX_PATH];
        // A length equal to the buffer size means the path was cut off, so the plain program name
        // is printed instead.
        const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
        std::fprintf(stderr,
                     "orvel-modbus: --service is for the service control manager, not a console; register it with\n"
                     "  sc create orvel-modbus binPath= \"\\\"%s\\\" --service --board 0=0x300 --safe-on-exit\" "
                     "start= auto\n"
                     "and start it with `sc start orvel-modbus` (docs/modbus.md); without --service it runs here\n",
                     length > 0 && length < sizeof program ? program : "orvel-modbus.exe");
    } else
        std::fprintf(stderr, "orvel-modbus: the service control manager did not take the service (error %lu)\n",
                     static_cast<unsigned long>(error));
    return 2;
}

void ServiceRunning() {
    // statusHandle stays null unless ServiceMain registered, so outside a service this does
    // nothing.
    if (statusHandle) Report(SERVICE_RUNNING);
}

std::string DefaultServiceLog() {
    char data[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("ProgramData", data, sizeof data);
    // The fallback is used when the variable is missing or longer than the buffer.
    std::string folder = length > 0 && length < sizeof data ? data : "C:\\ProgramData";
    folder += "\\orvel";
    CreateDirectoryA(folder.c_str(), nullptr);   // there already is fine; a failure shows when the log opens
    return folder + "\\orvel-modbus.log";
}

}  // namespace orvel::modbus
