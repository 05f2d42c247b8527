// How the x64 orvel.dll of bin/x64/sim/ lends its channel to the
// orvel_simdriver.dll beside it: a call by number (kSimCallBase + the
// function's place in the simulated driver's export list), its argument
// words, and a buffer for text coming back. Returns false when there is no
// helper to make the call.
#pragma once

#include <cstdint>

namespace orvel::bridge {
using SimCallFn = bool (*)(std::int32_t call, const std::uint32_t* args, int argCount, std::uint64_t* result,
                           char* text, std::uint32_t textSize);
}

#if defined(ORVEL_BRIDGE_SIM_BUILDING)
#define ORVEL_BRIDGE_SIM_API /* its export list names it */
#else
#define ORVEL_BRIDGE_SIM_API __declspec(dllimport)
#endif

extern "C" ORVEL_BRIDGE_SIM_API void orvel_bridge_sim_attach(orvel::bridge::SimCallFn fn);
