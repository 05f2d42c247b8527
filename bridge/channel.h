// The page that the x64 orvel.dll shares with its helper, orvel-bridge.exe,
// a 32-bit process. One call at a time goes through it: the DLL writes the
// call and its arguments and posts a request number; the helper makes the
// call, writes the result and posts the same number back. Every field has a
// fixed width, so that the 64-bit and the 32-bit side see one layout.
//
// Nothing names this page or its events: the DLL makes them without names,
// and the helper gets them by inheritance, so no other process can reach the
// channel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvel::bridge {

constexpr std::uint32_t kChannelMagic = 0x6C76726F;  // "orvl"
constexpr std::uint32_t kChannelVersion = 1;
constexpr int kMaxArgs = 3;
// Text a call hands back (the simulated driver's transcript), at most.
constexpr std::uint32_t kTextCapacity = 1024 * 1024;

// What a request asks for: 0 ends the helper, 1..19 are the library's
// exports by ordinal, from kSimCallBase on the simulated driver's functions.
constexpr std::int32_t kCallQuit = 0;
constexpr std::int32_t kSimCallBase = 100;

enum HelperState : std::uint32_t { HelperStarting = 0, HelperReady = 1, HelperFailed = 2 };

using Word = std::atomic<std::uint32_t>;
static_assert(Word::is_always_lock_free, "a word both processes change in place");

struct Channel {
    std::uint32_t magic;
    std::uint32_t version;
    // Handle values as the helper inherits them (kernel handles fit in 32
    // bits on 64-bit Windows, so that 32-bit processes can share them).
    std::uint32_t requestEvent;   // the DLL wakes the helper
    std::uint32_t replyEvent;     // the helper wakes the DLL
    std::uint32_t parentProcess;  // the DLL's process: the helper ends with it
    Word helperState;             // HelperState
    char reason[256];             // why the helper failed, for HelperFailed

    // The request. A side that is about to sleep sets its `waiting`; the
    // other side signals its event only then.
    alignas(64) Word requestSeq;
    Word helperWaiting;
    std::int32_t call;
    std::uint32_t args[kMaxArgs];

    alignas(64) Word replySeq;
    Word clientWaiting;
    std::uint32_t resultLow;
    std::uint32_t resultHigh;
    std::uint32_t textLength;  // bytes of text written for this reply

    // The helper's system calls, for the benchmark.
    alignas(64) Word helperSignals;
    Word helperSleeps;

    alignas(64) char text[kTextCapacity];
};

// Bytes that cross for one call: the request and the reply.
constexpr std::size_t kRequestBytes = sizeof(std::uint32_t) * (2 + kMaxArgs);  // seq, call, args
constexpr std::size_t kReplyBytes = sizeof(std::uint32_t) * 3;                 // seq, result

}  // namespace orvel::bridge
