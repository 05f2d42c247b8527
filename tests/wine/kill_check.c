/* A program killed while it uses the shared simulated board must not wedge
 * the next one: whatever lock the killed process held is given up by the
 * system, and the next user carries on.
 *
 * kill_check.exe COMMAND-LINE: runs COMMAND-LINE once to time it, then five
 * more times, each ended with TerminateProcess at a different point of its
 * run, then once more to the end, which must exit 0 within a minute. Run
 * with the same ORVEL_SIM_SHARED for all of them (it is inherited). One line
 * per run; exit code 0 when the last run passed and at least one kill
 * landed while the victim was still running. */
#include <windows.h>
#include <stdio.h>

#define KILLED_EXIT_CODE 137u
#define KILLS 5
#define LAST_RUN_LIMIT_MS 60000u

static HANDLE nullDevice;

static HANDLE start(const char* commandLine) {
    char line[1024];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    snprintf(line, sizeof line, "%s", commandLine);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullDevice;
    startup.hStdOutput = nullDevice;
    startup.hStdError = nullDevice;
    if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        printf("cannot start %s: error %lu\n", commandLine, (unsigned long)GetLastError());
        return NULL;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

/* Waits up to `limit` ms; the exit code, or -1 when it did not end. */
static long finish(HANDLE process, DWORD limit) {
    DWORD code = 0;
    if (WaitForSingleObject(process, limit) != WAIT_OBJECT_0) {
        TerminateProcess(process, KILLED_EXIT_CODE);
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
        return -1;
    }
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return (long)code;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: kill_check COMMAND-LINE\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    nullDevice = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, NULL);

    DWORD t0 = GetTickCount();
    HANDLE first = start(argv[1]);
    long code = first ? finish(first, LAST_RUN_LIMIT_MS) : -2;
    DWORD runTime = GetTickCount() - t0;
    printf("untouched run: exit %ld after %lu ms\n", code, (unsigned long)runTime);
    if (code != 0) return 1;

    int killedWhileRunning = 0;
    for (int k = 1; k <= KILLS; ++k) {
        DWORD delay = runTime * (DWORD)k / (KILLS + 1);
        HANDLE victim = start(argv[1]);
        if (!victim) return 1;
        Sleep(delay);
        TerminateProcess(victim, KILLED_EXIT_CODE);
        code = finish(victim, LAST_RUN_LIMIT_MS);
        int killed = code == (long)KILLED_EXIT_CODE;
        killedWhileRunning += killed;
        printf("killed after %lu ms: %s\n", (unsigned long)delay, killed ? "was running" : "had already ended");
    }

    t0 = GetTickCount();
    HANDLE last = start(argv[1]);
    code = last ? finish(last, LAST_RUN_LIMIT_MS) : -2;
    printf("next run: %s %ld after %lu ms\n", code == -1 ? "still waiting, ended at" : "exit", code,
           (unsigned long)(GetTickCount() - t0));
    printf("%d of %d kills landed while running\n", killedWhileRunning, KILLS);
    return code == 0 && killedWhileRunning > 0 ? 0 : 1;
}
