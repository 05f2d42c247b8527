// Board 0 at a port base (0x300 unless given, in hex): relay 13 switched
// on, the 48 relays read back, one line for each one closed.
//
//     relays [BASE]
//
// The same program runs on the board and on the simulated board; which one
// depends only on the orvel.dll Windows finds for it: the SDK's bin/orvel.dll
// beside relays.exe for the board (i686-w64-mingw32-g++ -std=c++17 relays.cpp
// -I<sdk>/include -L<sdk>/lib -lorvel), the two files of bin/sim instead for
// the simulated board, in a folder of their own (docs/simulated-board.md).
// On Linux, linked with the host library, it runs on the simulated board.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "orvel.h"

namespace {

// A board placed at its base; throws when the driver did not claim its ports.
class Board {
public:
    Board(std::int32_t index, std::uint32_t base) : index_(index) {
        if (base < 0x100 || base > 0xFFE0)   // below 0x100: the PC's own devices
            throw std::out_of_range("a board's base is 0x100 to 0xFFE0");
        SetBaseAdrs(index_, base);
        // 0x01 ports not claimed, 0x02 no driver, 0x04 a port access failed
        if (const std::int32_t faults = FaultFlagsGet(index_); faults != 0)
            throw std::runtime_error("board not ready: faults " + std::to_string(faults));
    }
    void Relay(std::uint32_t relay, bool on) { RelayChanSet(index_, relay, on ? 1 : 0); }
    bool Relay(std::uint32_t relay) const { return RelayChanGet(index_, relay) != 0; }

private:
    std::int32_t index_;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        Board board(0, argc > 1 ? static_cast<std::uint32_t>(std::stoul(argv[1], nullptr, 16)) : 0x300);
        board.Relay(13, true);
        for (std::uint32_t relay = 0; relay < ORVEL_RELAY_COUNT; relay++)
            if (board.Relay(relay)) std::printf("relay %u closed\n", static_cast<unsigned>(relay));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board 0: %s\n", e.what());
        return 1;
    }
    return 0;
}
