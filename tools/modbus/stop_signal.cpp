#include "stop_signal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace orvel::modbus {

namespace {
void (*stopCallback)() = nullptr;
}

void RequestStop() {
    if (stopCallback) stopCallback();
}

#ifdef _WIN32
namespace {
HANDLE done = nullptr;
BOOL WINAPI ConsoleEvent(DWORD event) {
    if (!stopCallback) return FALSE;
    stopCallback();
    // Windows ends the process when this returns from a close event: wait for
    // the loop to finish first (the system allows a few seconds).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(done, 4000);
    return TRUE;
}
}  // namespace

void OnStopSignal(void (*stop)()) {
    stopCallback = stop;
    done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(ConsoleEvent, TRUE);
}

void StopSignalDone() {
    if (done) SetEvent(done);
}
#else
namespace {
void OnSignal(int) { stopCallback(); }
}  // namespace

void OnStopSignal(void (*stop)()) {
    stopCallback = stop;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);   // the terminal closed, the ssh session dropped
    signal(SIGPIPE, SIG_IGN);   // a client gone while we answer is an error, not the end
}

void StopSignalDone() {}
#endif

}  // namespace orvel::modbus
