/* Entry point for the caller linked with the MSVC toolchain family where no
 * MSVC runtime is installed: nothing to initialise, so call main and end the
 * process with its result. An application built with a full MSVC setup has
 * the runtime's entry point instead. */
int main(void);

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __stdcall orvel_caller_entry(void) { ExitProcess((unsigned int)main()); }
