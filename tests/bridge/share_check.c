/* A 64-bit program and a 32-bit one on one simulated board: with the same
 * ORVEL_SIM_SHARED, what one does to the board the other sees.
 *
 * share_check.exe stuck R   places board 0 at 0x300 and commands relay R
 *                           open: exits 0 when its latch still reads closed
 *                           (another process stuck it) and the board is shared
 * share_check.exe stick R   sticks relay R of the board at 0x300 closed
 *
 * Run beside the x64 orvel.dll and orvel_simdriver.dll of the simulated
 * board (x64/sim/). One line of what it saw. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvel.h"
#include "sim_control.h"

#define BASE 0x300u

int main(int argc, char** argv) {
    if (argc != 3) {
        printf("usage: share_check stuck|stick RELAY\n");
        return 2;
    }
    const uint32_t relay = (uint32_t)atoi(argv[2]);
    if (strcmp(argv[1], "stick") == 0) {
        orvel_sim_relay_stick(BASE, relay, 1);
        printf("relay %u stuck closed; board shared: %d\n", relay, (int)orvel_sim_shared());
        return orvel_sim_shared() == 1 ? 0 : 1;
    }
    SetBaseAdrs(0, BASE);
    RelayChanSet(0, relay, 0);
    const int32_t latch = RelayChanGet(0, relay), flags = FaultFlagsGet(0), shared = orvel_sim_shared();
    printf("relay %u commanded open reads 0x%02X; fault flags 0x%02X; board shared: %d\n", relay, (unsigned)latch,
           (unsigned)flags, (int)shared);
    return latch != 0 && flags == 0 && shared == 1 ? 0 : 1;
}
