/* Keeps the shared simulated board alive between other processes: Windows
 * drops named shared memory with its last handle, so a relay stuck by one
 * short-lived process is seen by the next only while someone holds the
 * board, as a long-running application would.
 *
 * hold_board.exe RELEASE-FILE: loads orvel_simdriver.dll from its own folder
 * and maps the shared board of the ORVEL_SIM_SHARED it inherits, prints
 * "holding", and keeps it mapped until RELEASE-FILE exists (five minutes at
 * most). It opens no driver handle, so the processes that come and go number
 * their handles as they would with no holder (as on the host, where the
 * board outlives its processes). */
#include <windows.h>
#include <stdio.h>

typedef int(__stdcall* SharedQuery)(void);

#define MOST_MS (5 * 60 * 1000)
#define POLL_MS 100

int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: hold_board RELEASE-FILE\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA("orvel_simdriver.dll");
    if (!dll) {
        printf("cannot load orvel_simdriver.dll: error %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    SharedQuery shared = (SharedQuery)(void (*)(void))GetProcAddress(dll, "orvel_sim_shared");
    if (!shared || shared() != 1) {
        printf("orvel_simdriver.dll holds no shared board (is ORVEL_SIM_SHARED set?)\n");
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
