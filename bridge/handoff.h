// Handing a number from one side of the channel to the other: the poster
// publishes it and signals the other side's event only when that side said
// it sleeps; the waiter spins a little before it sleeps, since the other
// side often answers within microseconds. A signal may come late and find
// the number already taken: waiters compare numbers, never trust a wake-up.
#pragma once

#include <windows.h>

#include <cstdint>

#include "channel.h"

namespace orvel::bridge {

// A few microseconds to tens of them, by processor: less than a thread's
// wake-up on Windows, so a quick answer costs no sleep.
constexpr int kSpins = 256;

struct SyscallCount {
    std::uint64_t signals = 0;  // SetEvent
    std::uint64_t sleeps = 0;   // waits that went to the kernel
};

inline void Post(Word& seq, std::uint32_t value, Word& otherWaiting, HANDLE otherEvent, SyscallCount& count) {
    seq.store(value, std::memory_order_seq_cst);
    if (otherWaiting.exchange(0, std::memory_order_seq_cst) != 0) {
        SetEvent(otherEvent);
        ++count.signals;
    }
}

enum class Awaited { Posted, Watched, TimedOut };

// Waits until `ready()` holds, or `watched` (a process) is signalled, or
// `limitMs` passes (INFINITE for no limit).
template <typename Ready>
Awaited Await(Ready ready, Word& waiting, HANDLE event, HANDLE watched, DWORD limitMs, SyscallCount& count) {
    for (int i = 0; i < kSpins; ++i) {
        if (ready()) return Awaited::Posted;
        YieldProcessor();
    }
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        waiting.store(1, std::memory_order_seq_cst);
        if (ready()) return Awaited::Posted;
        DWORD wait = INFINITE;
        if (limitMs != INFINITE) {
            const ULONGLONG spent = GetTickCount64() - start;
            if (spent >= limitMs) return Awaited::TimedOut;
            wait = DWORD(limitMs - spent);
        }
        const HANDLE objects[] = {event, watched};
        const DWORD woke = WaitForMultipleObjects(2, objects, FALSE, wait);
        ++count.sleeps;
        if (ready()) return Awaited::Posted;
        if (woke == WAIT_OBJECT_0 + 1) return Awaited::Watched;
        if (woke == WAIT_FAILED) return Awaited::Watched;
    }
}

}  // namespace orvel::bridge
