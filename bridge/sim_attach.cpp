// Built into the x64 orvel.dll of bin/x64/sim/ only: at load it lends its
// channel to the orvel_simdriver.dll it imports, so that the simulated
// driver's functions reach the same helper as the library's.
#include "sim_attach.h"

#include "client.h"

namespace {

bool ForwardSimCall(std::int32_t call, const std::uint32_t* args, int argCount, std::uint64_t* result, char* text,
                    std::uint32_t textSize) {
    return orvel::bridge::Call(call, args, argCount, *result, {text, textSize});
}

// Lent while this DLL is loaded: a program may keep orvel_simdriver.dll
// after it unloads this one.
struct Lend {
    Lend() { orvel_bridge_sim_attach(&ForwardSimCall); }
    ~Lend() { orvel_bridge_sim_attach(nullptr); }
} lend;

}  // namespace
