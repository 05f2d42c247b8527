/* The shipped orvel.dll on a Windows without the WINDRVR driver, loaded the
 * way a Visual Basic or C# caller loads it: LoadLibraryA, then every export
 * by name and by ordinal. Without the driver every board reports "driver not
 * open" (0x02), and "ports not claimed" (0x01) as well once a base address
 * is asked for; every getter reads 0. A thousand loads and unloads must give
 * back every handle the library opened.
 *
 * Run beside orvel.dll, with the number of load cycles as its one argument
 * when it is not a thousand. One line per check; the exit code is the number
 * of failed checks. */
#include <stdlib.h>
#include <windows.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>

#include "export_list.h"
#include "orvel.h"

/* The getters' two shapes, for calls made from the export list. */
typedef int32_t(WINAPI* Getter1)(int32_t);
typedef int32_t(WINAPI* Getter2)(int32_t, int32_t);
/* The header's own prototypes, so that a change there shows here. */
typedef __typeof__(&FaultFlagsGet) FaultFlagsGetFn;
typedef __typeof__(&SetBaseAdrs) SetBaseAdrsFn;

#define BOARD_COUNT ORVEL_BOARD_COUNT

struct Export {
    const char* name;
    int ordinal;
    int argCount;
    bool returnsValue;
};

#define EXPORT_ENTRY(ordinal, name, argCount, returnsValue) {#name, ordinal, argCount, returnsValue},
static const struct Export exports[] = {ORVEL_EXPORT_LIST(EXPORT_ENTRY)};
#undef EXPORT_ENTRY
#define EXPORT_COUNT ((int)(sizeof exports / sizeof exports[0]))

static int failures;
static int checks;

static void check(bool ok, const char* what, const char* detail) {
    ++checks;
    if (!ok) ++failures;
    printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, detail[0] ? ": " : "", detail);
}

/* An export of any type; cast to its own type before the call. */
typedef void (*AnyExport)(void);
static AnyExport byName(HMODULE dll, const char* name) { return (AnyExport)GetProcAddress(dll, name); }
static AnyExport byOrdinal(HMODULE dll, int ordinal) {
    return (AnyExport)GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
}

static void checkExports(HMODULE dll) {
    char detail[256] = "";
    bool ok = true;
    for (int i = 0; i < EXPORT_COUNT; ++i) {
        AnyExport named = byName(dll, exports[i].name);
        AnyExport numbered = byOrdinal(dll, exports[i].ordinal);
        if (!named || named != numbered) {
            ok = false;
            snprintf(detail, sizeof detail, "%s (ordinal %d): by name %#lx, by ordinal %#lx", exports[i].name,
                     exports[i].ordinal, (unsigned long)(uintptr_t)named,
                     (unsigned long)(uintptr_t)numbered);
            break;
        }
    }
    check(ok && EXPORT_COUNT == 19, "all nineteen exports found by name and by ordinal, the same address", detail);
    check(!byOrdinal(dll, EXPORT_COUNT + 1) && !byName(dll, "BoardResetAll"),
          "nothing past the last ordinal, no unknown name", "");
}

/* FaultFlagsGet for boards 0..15 all equal to `expected`. */
static void checkFaultFlags(HMODULE dll, int32_t expected, const char* what) {
    FaultFlagsGetFn faultFlagsGet = (FaultFlagsGetFn)byName(dll, "FaultFlagsGet");
    char detail[128] = "";
    bool ok = faultFlagsGet != NULL;
    for (int32_t board = 0; ok && board < BOARD_COUNT; ++board) {
        int32_t flags = faultFlagsGet(board);
        if (flags != expected) {
            ok = false;
            snprintf(detail, sizeof detail, "board %d reads 0x%02X", (int)board, (unsigned)flags);
        }
    }
    check(ok, what, detail);
}

/* Every getter but FaultFlagsGet, for every board and for indices outside
 * the table, reads 0 without the driver. */
static void checkGettersReadZero(HMODULE dll) {
    static const int32_t boards[] = {0, 1, 7, 15, 16, -1};
    char detail[128] = "";
    bool ok = true;
    for (int i = 0; ok && i < EXPORT_COUNT; ++i) {
        const struct Export* e = &exports[i];
        if (!e->returnsValue || strcmp(e->name, "FaultFlagsGet") == 0) continue;
        AnyExport f = byName(dll, e->name);
        for (size_t b = 0; ok && f && b < sizeof boards / sizeof boards[0]; ++b) {
            int32_t value = e->argCount == 1 ? ((Getter1)f)(boards[b]) : ((Getter2)f)(boards[b], 0);
            if (value != 0) {
                ok = false;
                snprintf(detail, sizeof detail, "%s(%d) reads %d", e->name, (int)boards[b], (int)value);
            }
        }
        if (!f) ok = false;
    }
    check(ok, "every getter reads 0", detail);
}

static void claimAllBoards(HMODULE dll) {
    SetBaseAdrsFn setBaseAdrs = (SetBaseAdrsFn)byName(dll, "SetBaseAdrs");
    for (int32_t board = 0; setBaseAdrs && board < BOARD_COUNT; ++board)
        setBaseAdrs(board, 0x300u + 0x20u * (uint32_t)board);
}

/* The lowest free handle number: Windows hands out the lowest one, so a
 * handle the library kept shows as a different number afterwards. */
static HANDLE nextHandle(void) {
    HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
    CloseHandle(event);
    return event;
}

static void checkLoadUnloadCycles(int cycles) {
    DWORD before = 0, after = 0;
    GetProcessHandleCount(GetCurrentProcess(), &before);
    HANDLE probeBefore = nextHandle();
    DWORD started = GetTickCount();
    char detail[192] = "";
    int cycle;
    for (cycle = 0; cycle < cycles; ++cycle) {
        HMODULE dll = LoadLibraryA("orvel.dll");
        FaultFlagsGetFn faultFlagsGet = dll ? (FaultFlagsGetFn)byName(dll, "FaultFlagsGet") : NULL;
        int32_t flags = faultFlagsGet ? faultFlagsGet(BOARD_COUNT - 1) : -1;
        BOOL freed = dll ? FreeLibrary(dll) : FALSE;
        if (flags != ORVEL_FAULT_DRIVER_NOT_OPEN || !freed) {
            snprintf(detail, sizeof detail, "cycle %d: flags %d, freed %d", cycle, (int)flags, (int)freed);
            break;
        }
    }
    GetProcessHandleCount(GetCurrentProcess(), &after);
    HANDLE probeAfter = nextHandle();
    /* The probe itself: one handle kept must show. (Wine's handle count
     * stays 0, so there the probe is what sees a leak.) */
    HANDLE kept = CreateEventA(NULL, FALSE, FALSE, NULL);
    bool probeSeesKept = nextHandle() != probeAfter;
    CloseHandle(kept);
    if (cycle == cycles)
        snprintf(detail, sizeof detail, "handles %lu before, %lu after; next handle %p before, %p after%s; %lu ms",
                 (unsigned long)before, (unsigned long)after, (void*)probeBefore, (void*)probeAfter,
                 probeSeesKept ? "" : " (the probe missed a kept handle)", (unsigned long)(GetTickCount() - started));
    char what[64];
    snprintf(what, sizeof what, "%d loads and unloads keep no handle", cycles);
    check(cycle == cycles && before == after && probeBefore == probeAfter && probeSeesKept,
          cycles == 1000 ? "a thousand loads and unloads keep no handle" : what, detail);
}

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? atoi(argv[1]) : 1000;
    HMODULE dll = LoadLibraryA("orvel.dll");
    char detail[64] = "";
    if (!dll) snprintf(detail, sizeof detail, "error %lu", (unsigned long)GetLastError());
    check(dll != NULL, "LoadLibraryA(\"orvel.dll\")", detail);
    if (!dll) return failures;

    checkExports(dll);
    checkFaultFlags(dll, ORVEL_FAULT_DRIVER_NOT_OPEN, "no driver: fault flags 0x02 on all sixteen boards");
    checkGettersReadZero(dll);
    claimAllBoards(dll);
    checkFaultFlags(dll, ORVEL_FAULT_DRIVER_NOT_OPEN | ORVEL_FAULT_RANGE_NOT_REGISTERED,
                    "after SetBaseAdrs: fault flags 0x03 on all sixteen boards");
    checkGettersReadZero(dll);
    check(FreeLibrary(dll) != FALSE, "FreeLibrary", "");

    checkLoadUnloadCycles(cycles);

    if (failures)
        printf("%d of %d checks failed\n", failures, checks);
    else
        printf("all %d checks passed\n", checks);
    return failures;
}
