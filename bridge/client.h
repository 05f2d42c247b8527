// The x64 orvel.dll's side of the channel: starts the helper on first use,
// makes each call there in one round trip, and says when it cannot.
#pragma once

#include <cstdint>

#include "handoff.h"

namespace orvel::bridge {

// Output text a call may hand back (the simulated driver's transcript).
struct TextOut {
    char* buffer = nullptr;
    std::uint32_t size = 0;
};

// Makes `call` in the helper with `argCount` argument words. Calls from
// several threads go through one at a time, whole. Returns false, and
// leaves `result` alone, when there is no helper: it could not be started,
// or it has ended; a helper that fails once is not started again.
bool Call(std::int32_t call, const std::uint32_t* args, int argCount, std::uint64_t& result,
          TextOut text = {});

// Ends the helper, which unloads the 32-bit library, and waits (a few
// seconds at most) for it to go. At process exit the other threads are gone
// already, and the lock is not taken.
void Shutdown(bool processExiting);

// System calls made so far on this side and on the helper's, and calls
// made; for the benchmark.
struct Stats {
    std::uint64_t calls = 0;
    SyscallCount client;
    SyscallCount helper;
};
Stats CurrentStats();

}  // namespace orvel::bridge
