/* A tour of one board through the library's functions, as an application
 * would make it: place the board, switch relays, set analog outputs and
 * read them back through the digitizer, count, keep the watchdog fed, and
 * check the fault flags. Every number printed is what a library call
 * returned.
 *
 * Built on the host it runs against the simulated board, which loops the
 * analog outputs back to digitizer channels 0 to 3 and lets the demo send
 * pulses to a counter; run it with ORVEL_SIM_TRACE=1 to see every driver
 * request. Built for Windows it drives a real board at port 0x300, or the
 * simulated one when it finds the simulated orvel.dll. */
#include <stdio.h>

#include "orvel.h"

#ifdef ORVEL_DEMO_SIMULATED
#include "sim_control.h"
#elif defined(_WIN32)
#include <windows.h>
#endif

#define BOARD 0
#define BASE 0x300u

static void heading(const char* what) { printf("\n%s\n", what); }

static const char* fault_text(int32_t flags) {
    switch (flags & 3) {
    case 0: return "none";
    case ORVEL_FAULT_RANGE_NOT_REGISTERED: return "ports not claimed";
    case ORVEL_FAULT_DRIVER_NOT_OPEN: return "driver not open";
    default: return "driver not open, ports not claimed";
    }
}

/* Sends pulses to counter 2 when the board is a simulated one: on the host
 * the demo is linked with it; on Windows the simulated orvel.dll has loaded
 * orvel_simdriver.dll, whose functions are found at run time so that the
 * same program also runs on a real board, where the wiring brings the pulses.
 * Returns 0 when there is no simulation to send them to. */
static int send_pulses(uint32_t counts) {
#if defined(ORVEL_DEMO_SIMULATED)
    orvel_sim_counter_advance(BASE, 2, counts);
    return 1;
#elif defined(_WIN32)
    typedef void(__stdcall * advance_fn)(uint32_t base, uint32_t counter, uint32_t counts);
    HMODULE sim = GetModuleHandleA("orvel_simdriver.dll");
    advance_fn advance = sim ? (advance_fn)(void (*)(void))GetProcAddress(sim, "orvel_sim_counter_advance") : 0;
    if (!advance) return 0;
    advance(BASE, 2, counts);
    return 1;
#else
    (void)counts;
    return 0;
#endif
}

/* All 48 relays as read back from the board: '#' closed, '.' open. */
static void relay_grid(void) {
    printf("          relay  0 1 2 3 4 5 6 7\n");
    for (uint32_t group = 0; group < 6; ++group) {
        printf("  group %u  %2u..  ", (unsigned)group, (unsigned)(group * 8));
        for (uint32_t bit = 0; bit < 8; ++bit)
            printf("%c ", RelayChanGet(BOARD, group * 8 + bit) ? '#' : '.');
        printf("  read 0x%02X, commanded 0x%02X\n", (unsigned)RelayGroupGet(BOARD, group),
               (unsigned)RelayGroupOutputGet(BOARD, group));
    }
}

int main(void) {
    static const int32_t dac_values[4] = {0x0000, 0x1234, 0x8000, 0xFFFF};
    int32_t flags;

    printf("orvel %s demo: board %d at port 0x%X\n", ORVEL_VERSION_STRING, BOARD, BASE);

    heading("Placing the board");
    SetBaseAdrs(BOARD, BASE);
    BoardReset(BOARD);
    flags = FaultFlagsGet(BOARD);
    printf("  fault flags 0x%02X (%s)\n", (unsigned)flags, fault_text(flags));

    heading("Relays 3, 5, 10 and 47 on, group 4 set to 0xA5");
    RelayChanSet(BOARD, 3, 1);
    RelayChanSet(BOARD, 5, 1);
    RelayChanSet(BOARD, 10, 1);
    RelayChanSet(BOARD, 47, 1);
    RelayGroupSet(BOARD, 4, 0xA5);
    relay_grid();

    heading("Analog outputs, read back through the digitizer");
    DacsEnableSet(BOARD, 1);
    for (int32_t n = 0; n < 4; ++n) {
        DacOutputSet(BOARD, n, dac_values[n]);
        DigitizerChanSet(BOARD, n);
        printf("  output %d set to 0x%04X, channel %d reads 0x%04X\n", (int)n,
               (unsigned)dac_values[n], (int)n, (unsigned)Digitize(BOARD));
    }

    heading("Counter 2");
    CountersModeSet(BOARD, 0);
    CounterReset(BOARD, 2);
    printf("  after reset          %5d\n", (int)CounterGet(BOARD, 2));
    if (send_pulses(1500)) /* the simulated board receives 1500 pulses */
        printf("  after 1500 pulses    %5d\n", (int)CounterGet(BOARD, 2));
    CounterReset(BOARD, 2);
    printf("  after another reset  %5d\n", (int)CounterGet(BOARD, 2));

    heading("Watchdog");
    WatchdogEnableSet(BOARD, 1);
    for (int i = 0; i < 3; ++i) {
        RelayChanSet(BOARD, 0, i & 1); /* the application's work ... */
        WatchdogRefresh(BOARD);        /* ... and the watchdog fed after each round */
    }
    printf("  enabled and refreshed three times, status 0x%02X\n", (unsigned)StatusGet(BOARD));
    WatchdogEnableSet(BOARD, 0);

    heading("Fault flags");
    flags = FaultFlagsGet(BOARD);
    printf("  0x%02X (%s)\n", (unsigned)flags, fault_text(flags));
    return flags == 0 ? 0 : 1;
}
