// Board-level operations: placement, reset, status and fault flags.
#include "board.h"

namespace orvel {

// baseAdrs starts at 0 like the rest, so an unplaced board addresses the
// ports from 0 up.
Board::Board() : faultFlags(0), baseAdrs(0), enableShadow(0), relayShadow{} {}

// A window that would wrap round past port 0xFFFFFFFF is refused whole: the
// board keeps its base and its range, nothing is sent.
void Board::SetBaseAdrs(std::uint32_t base) {
    if (base > BASE_ADRS_MAX) {
        faultFlags |= FaultRangeNotRegistered;
        return;
    }
    baseAdrs = base;
    if (base == 0) return;   // unplaced: an earlier registration stays in force
    IoRangeUnregister();
    IoRangeRegister(base);
    if (!IoRangeIsRegistered()) faultFlags |= FaultRangeNotRegistered;
}

void Board::BoardReset() {
    // Writing a port does not move the board, so the base is read once.
    const std::uint32_t base = baseAdrs;
    PortByteSet(base + STATUS_PORT, 0);
    // The relay and control latches are not written: only what the library
    // remembers of them is forgotten (six stores, not a loop).
    static_assert(RELAY_GROUP_COUNT == 6, "one store per relay group below");
    enableShadow = 0;
    relayShadow[0] = relayShadow[1] = relayShadow[2] = relayShadow[3] = relayShadow[4] = relayShadow[5] = 0;
    // Eight writes in a row, without a loop counter.
#pragma GCC unroll 8
    for (std::uint32_t k = 0; k < DAC_DATA_PORT_COUNT; ++k) PortByteSet(base + DAC_DATA_PORT + k, 0);
    PortByteGet(base + DAC_DATA_PORT);   // latches the zeroed outputs
}

std::int32_t Board::StatusGet() { return PortByteGet(baseAdrs + STATUS_PORT); }

std::int32_t Board::FaultFlagsGet() { return faultFlags; }

}  // namespace orvel
