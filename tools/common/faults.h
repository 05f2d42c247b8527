// The board's fault flags (ORVEL_FAULT_ bits of orvel.h) by name, one name
// per bit, as every tool prints and logs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvel.h"

namespace orvel::tools {

// "ports not claimed", "driver not open", "port access failed"; a bit the
// library may add later is named by its value ("bit 0x08").
std::vector<std::string> FaultNames(std::int32_t flags);
// The names joined by ", ", or "none".
std::string FaultText(std::int32_t flags);

// Each of the named faults means the board's ports are not reached: they were
// never claimed, there is no driver to reach them through, or it failed one.
constexpr std::int32_t kFaultsUnreached =
    ORVEL_FAULT_RANGE_NOT_REGISTERED | ORVEL_FAULT_DRIVER_NOT_OPEN | ORVEL_FAULT_PORT_ACCESS_FAILED;

}  // namespace orvel::tools
