/* An application as a user writes it: it includes orvel.h (besides the
 * test's own check.h) and calls each of the nineteen functions with the
 * header's types. Built for Windows against each import library (the
 * executable must then import the nineteen plain names from orvel.dll) and
 * run on the host over the simulated driver.
 *
 * It checks what the library itself guarantees whatever board answers:
 * results in their ranges, the output shadows, read-back of a relay latch,
 * fault flags. Exit status 0, or the number of the first check that failed. */
#include "orvel.h"

#include "check.h"

static int in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

int main(void) {
    int32_t board;
    uint32_t group;
    int32_t reading;

    /* The driver opened for every board at load; nothing is claimed yet. */
    for (board = 0; board < ORVEL_BOARD_COUNT; ++board) CHECK(1, FaultFlagsGet(board) == 0);

    SetBaseAdrs(BOARD, BASE);
    CHECK(2, FaultFlagsGet(BOARD) == 0);
    BoardReset(BOARD);
    for (group = 0; group < ORVEL_RELAY_GROUP_COUNT; ++group) CHECK(3, RelayGroupOutputGet(BOARD, group) == 0);

    /* Relay 13 is bit 5 of group 1, reported in place. */
    RelayChanSet(BOARD, 13, 1);
    CHECK(4, RelayChanOutputGet(BOARD, 13) == 0x20);
    CHECK(5, RelayGroupOutputGet(BOARD, 1) == 0x20);
    CHECK(6, RelayChanGet(BOARD, 13) == 0x20);
    RelayChanSet(BOARD, 13, 0);
    CHECK(7, RelayChanOutputGet(BOARD, 13) == 0);

    /* A group keeps all 32 bits in its shadow; its latch holds the low byte. */
    RelayGroupSet(BOARD, 4, 0x1A5);
    CHECK(8, RelayGroupOutputGet(BOARD, 4) == 0x1A5);
    CHECK(9, RelayGroupGet(BOARD, 4) == 0xA5);

    /* Numbers out of range do nothing and read 0. */
    RelayChanSet(BOARD, ORVEL_RELAY_COUNT, 1);
    CHECK(10, RelayChanOutputGet(BOARD, ORVEL_RELAY_COUNT) == 0);
    CHECK(11, RelayGroupOutputGet(BOARD, ORVEL_RELAY_GROUP_COUNT) == 0);
    CHECK(12, FaultFlagsGet(ORVEL_BOARD_COUNT) == 0 && FaultFlagsGet(-1) == 0);

    DacOutputSet(BOARD, 1, 0x1234);
    DacsEnableSet(BOARD, 1);
    DigitizerChanSet(BOARD, 1);
    reading = Digitize(BOARD);
    CHECK(13, in_range(reading, 0, 0xFFFF));

    CountersModeSet(BOARD, 5);
    CounterReset(BOARD, 2);
    CHECK(14, in_range(CounterGet(BOARD, 2), 0, 0xFFFF));

    WatchdogEnableSet(BOARD, 1);
    WatchdogRefresh(BOARD);
    CHECK(15, in_range(StatusGet(BOARD), 0, 0xFF));

    /* Board 1 was never touched. */
    CHECK(16, RelayGroupOutputGet(1, 4) == 0);
    CHECK(17, FaultFlagsGet(BOARD) == 0);
    return 0;
}
