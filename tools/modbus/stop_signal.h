// Every way the server is asked to stop: SIGINT, SIGTERM and SIGHUP (the
// terminal closed); on Windows Ctrl-C, Ctrl-Break, the console closed, log-off
// and shut-down, and a service's stop and shut-down (service.h). The server is
// told to stop and finishes its loop (leaving the boards safe with
// --safe-on-exit).
#pragma once

namespace orvel::modbus {

void OnStopSignal(void (*stop)());
// Stops as a signal does: for stop events that come another way (a service's).
void RequestStop();
// Called once the server has stopped: a Windows console close waits for it.
void StopSignalDone();

}  // namespace orvel::modbus
