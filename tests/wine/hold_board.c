/* Keeps the shared simulated board alive between other processes: Windows
 * drops named shared memory with its last handle, so a relay stuck by one
 * short-lived process is seen by the next only while someone holds the
 * board, as a long-running application would.
 *
 * hold_board.exe RELEASE-FILE: loads orvel.dll from its own folder (with
 * the ORVEL_SIM_SHARED it inherits), prints "holding", and keeps it loaded
 * until RELEASE-FILE exists (five minutes at most). */
#include <windows.h>
#include <stdio.h>

#define MOST_MS (5 * 60 * 1000)
#define POLL_MS 100

int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: hold_board RELEASE-FILE\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA("orvel.dll");
    if (!dll) {
        printf("cannot load orvel.dll: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    printf("holding\n");
    fflush(stdout);
    for (int waited = 0; waited < MOST_MS; waited += POLL_MS) {
        if (GetFileAttributesA(argv[1]) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(POLL_MS);
    }
    FreeLibrary(dll);
    printf("released\n");
    return 0;
}
