/* Entry point of the demo built with the MSVC toolchain family where no MSVC
 * runtime is installed: nothing to initialise, so run main and end the
 * process through msvcrt's exit, which flushes what printf buffered. */
int main(void);
__declspec(dllimport) void __cdecl exit(int status);

void __cdecl orvel_demo_entry(void) { exit(main()); }
