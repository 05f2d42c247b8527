/* Board 0 at a port base (0x300 unless given, in hex): relay 13 switched
 * on, the 48 relays read back, one line for each one closed.
 *
 *     relays [BASE]
 *
 * The same program runs on the board and on the simulated board; which one
 * depends only on the orvel.dll Windows finds for it:
 * - the board: the SDK's bin/orvel.dll beside relays.exe
 *   (i686-w64-mingw32-gcc relays.c -I<sdk>/include -L<sdk>/lib -lorvel);
 * - the simulated board: the two files of bin/sim (the simulated orvel.dll
 *   and orvel_simdriver.dll) beside it instead. Keep such a build in a
 *   folder of its own (docs/simulated-board.md).
 * On Linux, linked with the host library (-lorvel), it always runs on the
 * simulated board; ORVEL_SIM_TRACE=1 shows every driver request. */
#include <stdio.h>
#include <stdlib.h>

#include "orvel.h"

int main(int argc, char** argv)
{
    const unsigned long base = argc > 1 ? strtoul(argv[1], NULL, 16) : 0x300;
    if (base < 0x100 || base > 0xFFE0) {   /* below 0x100: the PC's own devices */
        fprintf(stderr, "base 0x%lX: a board's base is 0x100 to 0xFFE0\n", base);
        return 2;
    }
    SetBaseAdrs(0, (uint32_t)base);
    const int32_t faults = FaultFlagsGet(0);
    if (faults != 0) {   /* 0x01 ports not claimed, 0x02 no driver, 0x04 a port access failed */
        fprintf(stderr, "board 0 at 0x%lX not ready: faults 0x%02X\n", base, (unsigned)faults);
        return 1;
    }
    RelayChanSet(0, 13, 1);
    for (uint32_t relay = 0; relay < ORVEL_RELAY_COUNT; relay++)
        if (RelayChanGet(0, relay) != 0) printf("relay %u closed\n", (unsigned)relay);
    return 0;
}
