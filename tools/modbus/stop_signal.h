// Ctrl-C, a termination request, or the Windows console being closed: the
// server is told to stop and may finish its loop (and leave the boards safe).
#pragma once

namespace orvel::modbus {

void OnStopSignal(void (*stop)());
// Called once the server has stopped: a Windows console close waits for it.
void StopSignalDone();

}  // namespace orvel::modbus
