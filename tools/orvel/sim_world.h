// The simulated board's control functions, found at run time: beside the
// host library they are in the process already; on Windows the simulated
// orvel.dll (bin/sim) has loaded orvel_simdriver.dll. A real installation
// has neither, so the tool must not import them.
#pragma once

#include "sim_control.h"

namespace orvel::cli {

struct SimWorld {
    decltype(&orvel_sim_relay_stick) relayStick = nullptr;
    decltype(&orvel_sim_relay_unstick) relayUnstick = nullptr;
    decltype(&orvel_sim_input_set) inputSet = nullptr;
    decltype(&orvel_sim_counter_advance) counterAdvance = nullptr;
    decltype(&orvel_sim_busy_reads_set) busyReadsSet = nullptr;

    // The functions, or nullptr on a real board (the host library serving
    // the port driver is one).
    static const SimWorld* Find();
    // The host library's driver ("sim", "ports", "none"), or nullptr where
    // the library does not say (Windows: the WINDRVR driver or the simulated one).
    static const char* HostDriverKind();
};

}  // namespace orvel::cli
