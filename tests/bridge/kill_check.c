/* The helper of a 64-bit program ends with it, and gives its boards back.
 *
 * kill_check.exe        starts itself as "kill_check.exe hold", which
 *                       places boards 0 to 3 and keeps calling; kills it;
 *                       its helper must end within a few seconds and its
 *                       ranges be unregistered, so that this process places
 *                       the same boards again without a fault. Then kills
 *                       its own helper: every call must come back at once,
 *                       reading as a library without a driver.
 *
 * Run with ORVEL_SIM_SHARED naming a board of the test's own, beside the
 * x64 orvel.dll and orvel_simdriver.dll of the simulated board. One line
 * per check; the exit code is the number that failed. */
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <string.h>

#include "orvel.h"
#include "sim_control.h"

#define HELD_BOARDS 4
#define HELPER_LIMIT_MS 5000

static int failures;

static void check(int ok, const char* what, const char* detail) {
    if (!ok) ++failures;
    printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, detail[0] ? ": " : "", detail);
    fflush(stdout);
}

static void placeBoards(void) {
    for (int32_t b = 0; b < HELD_BOARDS; ++b) SetBaseAdrs(b, 0x300u + 0x20u * (uint32_t)b);
}

static int hold(void) {
    placeBoards();
    printf("placed\n");
    fflush(stdout);
    for (;;) StatusGet(0);
    return 0;
}

/* The orvel-bridge.exe whose parent is `parent`, or 0. */
static DWORD helperOf(DWORD parent) {
    DWORD found = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && _stricmp(entry.szExeFile, "orvel-bridge.exe") == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

/* Waits for the helper `pid` to end; the milliseconds it took, or -1. */
static long helperEnds(DWORD pid, DWORD since) {
    HANDLE helper = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!helper) return (long)(GetTickCount() - since); /* already gone */
    DWORD waited = WaitForSingleObject(helper, HELPER_LIMIT_MS);
    CloseHandle(helper);
    return waited == WAIT_OBJECT_0 ? (long)(GetTickCount() - since) : -1;
}

static void killedProgram(void) {
    char line[MAX_PATH + 16], self[MAX_PATH], detail[160] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    snprintf(line, sizeof line, "\"%s\" hold", self);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE readEnd, writeEnd;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION victim;
    if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &victim)) {
        snprintf(detail, sizeof detail, "error %lu", (unsigned long)GetLastError());
        check(0, "start the program to kill", detail);
        return;
    }
    CloseHandle(writeEnd);
    char said[16] = "";
    DWORD got = 0;
    ReadFile(readEnd, said, sizeof said - 1, &got, NULL);
    check(strncmp(said, "placed", 6) == 0, "the program placed its boards", "");

    int32_t ranges = orvel_sim_registered_range_count();
    snprintf(detail, sizeof detail, "%d", (int)ranges);
    check(ranges == HELD_BOARDS, "its four ranges are registered", detail);

    DWORD helper = helperOf(victim.dwProcessId);
    check(helper != 0, "it has a helper", "");
    DWORD killedAt = GetTickCount();
    TerminateProcess(victim.hProcess, 137);
    WaitForSingleObject(victim.hProcess, INFINITE);
    long took = helper ? helperEnds(helper, killedAt) : -1;
    if (took >= 0)
        snprintf(detail, sizeof detail, "%ld ms", took);
    else
        snprintf(detail, sizeof detail, "still there after %d ms", HELPER_LIMIT_MS);
    check(took >= 0, "killed: its helper ends", detail);

    ranges = orvel_sim_registered_range_count();
    snprintf(detail, sizeof detail, "%d left", (int)ranges);
    check(ranges == 0, "the helper unregistered the killed program's ranges", detail);

    placeBoards();
    int32_t worst = 0;
    for (int32_t b = 0; b < HELD_BOARDS; ++b) worst |= FaultFlagsGet(b);
    snprintf(detail, sizeof detail, "fault flags 0x%02X", (unsigned)worst);
    check(worst == 0, "the next program places the same boards", detail);
    CloseHandle(victim.hProcess);
    CloseHandle(victim.hThread);
    CloseHandle(readEnd);
}

static void helperKilled(void) {
    char detail[160] = "";
    DWORD helper = helperOf(GetCurrentProcessId());
    HANDLE process = helper ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, helper) : NULL;
    check(process != NULL, "this program's helper found", "");
    if (!process) return;
    TerminateProcess(process, 137);
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    DWORD start = GetTickCount();
    int32_t flags = FaultFlagsGet(0), other = FaultFlagsGet(HELD_BOARDS), status = StatusGet(0);
    int32_t counter = CounterGet(0, 1), group = RelayGroupOutputGet(0, 2);
    RelayGroupSet(0, 2, 0xFF);
    DWORD took = GetTickCount() - start;
    snprintf(detail, sizeof detail, "flags 0x%02X placed, 0x%02X not; getters %d %d %d; %lu ms", (unsigned)flags,
             (unsigned)other, (int)status, (int)counter, (int)group, (unsigned long)took);
    check(flags == (ORVEL_FAULT_DRIVER_NOT_OPEN | ORVEL_FAULT_RANGE_NOT_REGISTERED) &&
              other == ORVEL_FAULT_DRIVER_NOT_OPEN && !status && !counter && !group && took < 5000,
          "helper killed: calls answer at once, as without a driver", detail);
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "hold") == 0) return hold();
    killedProgram();
    helperKilled();
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures;
}
