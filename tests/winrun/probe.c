/* A console program for the emulator's program runner: prints its arguments
 * and one variable of its environment on standard output, a line on standard
 * error, and exits with the number given as its first argument. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    const char* probe = getenv("ORVEL_PROBE");
    for (int i = 1; i < argc; ++i) printf("argv[%d]=%s\n", i, argv[i]);
    printf("ORVEL_PROBE=%s\n", probe ? probe : "(unset)");
    fprintf(stderr, "to standard error\n");
    return argc > 1 ? atoi(argv[1]) : 0;
}
