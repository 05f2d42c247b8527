/* A test program that acts as the world around the simulated board, as a
 * user writes one: orvel.h for the library, orvel_sim.h for the simulated
 * driver and board (linked as orvel::sim). It sticks relays and feeds a
 * counter, and sees the library read back what the board does rather than
 * what it was told. On Windows it runs beside the two DLLs of bin/sim.
 *
 * Exit status 0, or the number of the first check that failed. */
#include "orvel.h"
#include "orvel_sim.h"

#include "check.h"

int main(void) {
    SetBaseAdrs(BOARD, BASE);
    CHECK(1, FaultFlagsGet(BOARD) == 0);
    BoardReset(BOARD);

    /* Relay 13 (bit 5 of group 1) switched on, then welded open. */
    RelayChanSet(BOARD, 13, 1);
    CHECK(2, RelayChanGet(BOARD, 13) == 0x20);
    orvel_sim_relay_stick(BASE, 13, 0);
    CHECK(3, RelayChanOutputGet(BOARD, 13) == 0x20); /* what the library wrote */
    CHECK(4, RelayChanGet(BOARD, 13) == 0);          /* what the contact does */

    /* Relay 14 welded closed although never switched on; freed again. */
    orvel_sim_relay_stick(BASE, 14, 1);
    CHECK(5, RelayChanGet(BOARD, 14) == 0x40);
    orvel_sim_relay_unstick(BASE, 14);
    CHECK(6, RelayChanGet(BOARD, 14) == 0);

    /* 1500 pulses into counter 2. */
    CounterReset(BOARD, 2);
    orvel_sim_counter_advance(BASE, 2, 1500);
    CHECK(7, CounterGet(BOARD, 2) == 1500);

    /* The driver saw this program's board: one range, requests made. */
    CHECK(8, orvel_sim_registered_range_count() >= 1);
    CHECK(9, orvel_sim_request_count() > 0);
    return 0;
}
