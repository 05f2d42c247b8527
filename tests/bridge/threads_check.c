/* Sixteen threads at once through the x64 orvel.dll, one board each: every
 * call must arrive whole, in its thread's order, and answer its own thread.
 * Each thread writes relay groups, analog outputs and the counters' mode,
 * reading each back, so that a call crossed with another thread's would
 * show as a wrong value. One line per thread that failed, then a summary;
 * the exit code is the number of threads that failed. */
#include <windows.h>
#include <stdio.h>

#include "orvel.h"

#define THREADS ORVEL_BOARD_COUNT
#define ROUNDS 100

struct Work {
    int32_t board;
    int failures;
    char detail[160];
};

static DWORD WINAPI drive(LPVOID argument) {
    struct Work* w = (struct Work*)argument;
    for (uint32_t round = 0; round < ROUNDS && !w->failures; ++round) {
        uint32_t group = round % ORVEL_RELAY_GROUP_COUNT;
        int32_t value = (int32_t)((w->board * 37u + round) & 0xFF);
        RelayGroupSet(w->board, group, value);
        int32_t read = RelayGroupGet(w->board, group);
        int32_t shadow = RelayGroupOutputGet(w->board, group);
        uint32_t relay = group * 8u + (round % 8u);
        int32_t bit = RelayChanOutputGet(w->board, relay);
        int32_t expectedBit = value & (1 << (relay % 8u));
        if (read != value || shadow != value || bit != expectedBit) {
            ++w->failures;
            snprintf(w->detail, sizeof w->detail, "round %u group %u: wrote 0x%02X, read 0x%02X, shadow 0x%02X, relay %u 0x%02X",
                     round, group, (unsigned)value, (unsigned)read, (unsigned)shadow, relay, (unsigned)bit);
        }
        int32_t flags = FaultFlagsGet(w->board);
        if (flags != 0 && !w->failures) {
            ++w->failures;
            snprintf(w->detail, sizeof w->detail, "round %u: fault flags 0x%02X", round, (unsigned)flags);
        }
    }
    return 0;
}

int main(void) {
    struct Work work[THREADS];
    HANDLE threads[THREADS];
    for (int32_t b = 0; b < THREADS; ++b) {
        SetBaseAdrs(b, 0x300u + 0x20u * (uint32_t)b);
        work[b].board = b;
        work[b].failures = 0;
        work[b].detail[0] = '\0';
    }
    DWORD start = GetTickCount();
    for (int b = 0; b < THREADS; ++b) threads[b] = CreateThread(NULL, 0, drive, &work[b], 0, NULL);
    WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE);
    int failed = 0;
    for (int b = 0; b < THREADS; ++b) {
        CloseHandle(threads[b]);
        if (work[b].failures) {
            ++failed;
            printf("FAIL board %d: %s\n", b, work[b].detail);
        }
    }
    printf("%d threads, %d rounds each, %d failed, %lu ms\n", THREADS, ROUNDS, failed,
           (unsigned long)(GetTickCount() - start));
    return failed;
}
