// Which driver the host library's kernel services hand their calls to,
// chosen once as the library loads, from ORVEL_DRIVER (here, in the driver's
// library, so that the host library imports nothing but the driver):
//   unset, empty or "sim"  the simulated driver and boards;
//   "ports"                the port driver: real boards in this PC;
//   anything else          no driver at all (said on standard error), so
//                          that a mistyped name drives neither the real
//                          ports nor, unnoticed, a simulation.
#pragma once

namespace orvel::sim {

enum class DriverChoice { Sim, Ports, None };

DriverChoice ChooseDriver(const char* value);

// Serves the driver ORVEL_DRIVER names (the simulated one needs nothing);
// the first call chooses, later ones do nothing.
void ServeChosenDriver();

}  // namespace orvel::sim
