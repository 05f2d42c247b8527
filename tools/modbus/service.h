// orvel-modbus as a Windows service (--service): run by the service control
// manager as a service of its own process. A stop or a system shut-down from
// the manager stops the server as Ctrl-C does (stop_signal.h), so the boards
// are left as --safe-on-exit says. The Linux build has no --service: systemd
// runs the program as it is (packaging/linux/orvel-modbus.service).
#pragma once
#ifdef _WIN32

#include <functional>
#include <string>

namespace orvel::modbus {

// Hands this thread to the service control manager, which runs `serve` as
// the service and reports the service stopped with its exit code once it
// returns. Returns that exit code, or 2 with a message on stderr saying how
// to register the service when the program was not started by the manager.
int RunAsService(const std::function<int()>& serve);

// The server listens: the service is running. Nothing when not a service.
void ServiceRunning();

// %ProgramData%\orvel\orvel-modbus.log, its folder created.
std::string DefaultServiceLog();

}  // namespace orvel::modbus

#endif
