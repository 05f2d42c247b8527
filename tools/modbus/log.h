// The server's log: stderr ("orvel-modbus: " before each line) by default,
// or a file named by --log (and a service's default file), appended to, each
// line after its time in UTC, flushed as it is written so that a server ended
// hard leaves its last lines.
#pragma once

#include <string>

namespace orvel::modbus {

// From now on log to `path` (created if need be, appended to). False, with
// why in `error`, when it cannot be opened; the log stays where it was.
bool LogToFile(const std::string& path, std::string& error);

void Log(const std::string& line);

}  // namespace orvel::modbus
