// Counts, for the whole process, the calls that allocate memory and the calls
// that take a lock, so that a measurement can show that a stretch of code
// made none. Linking call_counts.c into a program (exporting its symbols)
// puts its own malloc family and lock functions in front of the C library's;
// they count and pass the call on. operator new comes through malloc. Not for
// a sanitizer build, whose runtime owns malloc.
#pragma once

#include <cstdint>

extern "C" void orvel_bench_call_counts(std::uint64_t* allocations, std::uint64_t* locks);

namespace orvel::bench {

struct CallCounts {
    std::uint64_t allocations = 0;   // malloc, calloc, realloc and the aligned allocations
    std::uint64_t locks = 0;         // mutex lock and trylock, reader-writer and spin locks
};

inline CallCounts CallCountsNow() {
    CallCounts c;
    orvel_bench_call_counts(&c.allocations, &c.locks);
    return c;
}

// What `f` does, counted.
template <typename F>
CallCounts CallCountsOf(F&& f) {
    const CallCounts before = CallCountsNow();
    f();
    const CallCounts after = CallCountsNow();
    return {after.allocations - before.allocations, after.locks - before.locks};
}

}  // namespace orvel::bench
