// The simulated driver's functions as the bridge forwards them, made from
// their one list (simdriver/sim_control_list.h): each is sent as
// kSimCallBase + its place in that list, which the x64 orvel_simdriver.dll
// and the helper read alike.
#pragma once

#include "sim_control_list.h"

namespace orvel::bridge {

#define ORVEL_BRIDGE_SIM_PLACE(result, name, types) kSimPlace_##name,
enum SimPlace : int { ORVEL_SIM_CONTROL_LIST(ORVEL_BRIDGE_SIM_PLACE) kSimCount };
#undef ORVEL_BRIDGE_SIM_PLACE

}  // namespace orvel::bridge
