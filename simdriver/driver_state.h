// Everything the simulated driver and its boards hold, in one struct of
// plain fixed-size data: no pointer, no container, nothing that needs
// constructing beyond its zeroes and defaults, so that it can live in memory
// that several processes map (state_region.h). A reset places a fresh State
// over the old one, under the driver's lock.
//
// The limits are far above what a program of sixteen boards needs; what
// happens at each is said beside it.
#pragma once

#include <cstdint>

#include "driver_protocol.h"
#include "sim_board.h"

namespace orvel::sim {

// Handles are plain 32-bit numbers, as they are inside a 32-bit process.
using Handle = std::uint32_t;
constexpr Handle kInvalidHandle = 0xFFFFFFFFu;

// Driver handles open at once, all processes together; an open beyond them fails.
constexpr std::uint32_t kMaxHandles = 64;
// Registrations held at once; one beyond them is refused.
constexpr std::uint32_t kMaxCards = 64;
// Simulated boards, each at its base. When all are taken, the longest-kept
// board that no registered range holds is handed to the new base, back at
// power-up; if every one is held, a registration needing another is refused.
constexpr std::uint32_t kMaxBoards = 64;
// Scripted ports at once (scripting one more drops the oldest script), and
// the bytes one script keeps (a longer script is cut to its first ones).
constexpr std::uint32_t kMaxScripts = 16;
constexpr std::uint32_t kScriptBytes = 508;
// The x86 port space: registrations end within it; a port's output latch is
// kept only here (ports above read as an empty bus).
constexpr std::uint32_t kPortSpace = 0x10000;

struct HandleSlot {
    Handle handle;          // 0: free
    std::uint32_t number;   // its number in transcripts: the count of opens so far
    std::uint32_t process;  // the process that opened it
};

struct Span {
    std::uint32_t first;
    std::uint32_t length;
    std::uint32_t board;    // index in State::boards of the board at `first`
};

struct CardSlot {
    std::uint32_t card;     // the card handle the driver gave
    Handle owner;
    std::uint32_t spanCount;
    Span spans[kCardItemsMax];
};

struct BoardSlot {
    bool used;
    std::uint32_t base;
    std::uint32_t madeAt;   // when it got its base, to pick the longest-kept
    SimBoard board;
};

struct ScriptSlot {
    std::uint32_t port;
    std::uint16_t length;   // bytes in the script
    std::uint16_t next;     // the next byte to answer
    std::uint8_t last;      // answered once the script is spent
    std::uint8_t bytes[kScriptBytes];
};

// The driver's faults, as tests switch them.
struct Faults {
    bool absent;
    bool refuseRegistrations;
    bool failRequests;
    bool failLater;                        // failRequests comes on when servedBeforeFailing runs out
    std::uint64_t servedBeforeFailing;
    bool skipReads;
};

struct State {
    // Set by whoever first places the state, so that every process sharing
    // it sees a made state or makes it.
    static constexpr std::uint32_t kMade = 0x53494D31;
    std::uint32_t made = kMade;

    Faults faults{};
    std::uint64_t requests = 0;            // served since the reset
    std::uint32_t nextSerial = 0;          // handles are 0x100 + 4 * serial
    std::uint32_t opened = 0;
    std::uint32_t nextCard = 1;
    std::uint32_t boardsMade = 0;

    HandleSlot handles[kMaxHandles]{};     // slot of serial s: s % kMaxHandles
    std::uint32_t cardCount = 0;           // cards[0..cardCount) are held
    CardSlot cards[kMaxCards]{};
    bool rangesOverlap = false;            // some held ranges overlap (a handle's own, two processes' same)
    std::uint32_t lastCard = 0;            // where the last port access found its range
    BoardSlot boards[kMaxBoards]{};
    std::uint32_t scriptCount = 0;         // scripts[0..scriptCount), oldest first
    ScriptSlot scripts[kMaxScripts]{};
    std::uint8_t latch[kPortSpace]{};      // each port's last byte written
};

}  // namespace orvel::sim
