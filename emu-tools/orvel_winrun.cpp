// orvel_winrun [--dll-dir DIR]... PROGRAM.exe [ARGS...]
//
// Runs a 32-bit Windows console program in the emulator. Its imports are
// resolved against the DLLs in each DIR given, then in the program's own
// folder (each such DLL is loaded as a guest image, its own imports resolved
// the same way, initialised in dependency order and detached at exit), then
// against the stand-ins for the system DLLs (KERNEL32, msvcrt, VERSION). The
// program gets ARGS and this process's environment, its standard output and
// error come out here, and its exit code is this tool's exit code. Standard
// input is empty and there is no console; the host's files can be read.
//
// The driver behind the stand-ins of CreateFileA, DeviceIoControl and
// CloseHandle is the simulated one: a real orvel.dll next to the program
// drives the simulated board (ORVEL_SIM_TRACE=1 prints its requests).
//
// When the emulator cannot load or run the program (a damaged file, a
// missing DLL or stand-in, a crash) it says why on one line and exits 125.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "emu_error.h"
#include "win32_process.h"

extern char** environ;

namespace {

constexpr int kEmulatorFailure = 125;

int Usage() {
    std::fprintf(stderr,
                 "usage: orvel_winrun [--dll-dir DIR]... PROGRAM.exe [ARGS...]\n"
                 "  runs a 32-bit Windows console program; its DLLs are looked up in each DIR,\n"
                 "  then beside the program, then among the emulator's system DLL stand-ins\n");
    return 2;
}

void Write(int stream, std::string_view text) {
    std::FILE* out = stream == 2 ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);  // keeps its place among the driver's trace and the other stream
}

}  // namespace

int main(int argc, char** argv) {
    orvel::emu::ProgramOptions options;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dll-dir") == 0 && i + 1 < argc) {
            options.dllDirs.push_back(argv[++i]);
        } else if (std::strncmp(argv[i], "--dll-dir=", 10) == 0) {
            options.dllDirs.push_back(argv[i] + 10);
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else if (argv[i][0] == '-') {
            return Usage();
        } else {
            break;
        }
    }
    if (i >= argc) return Usage();
    const std::string program = argv[i];
    options.arguments.assign(argv + i + 1, argv + argc);
    for (char** e = environ; *e; ++e) options.environment.push_back(*e);
    options.output = Write;

    try {
        auto process = orvel::emu::Process::ForProgram(program, std::move(options));
        return int(process->RunProgram() & 0xFF);
    } catch (const orvel::emu::Error& e) {
        std::string message = e.what();
        std::fflush(stdout);
        std::fprintf(stderr, "orvel_winrun: %s: %s\n", program.c_str(), message.c_str());
        return kEmulatorFailure;
    }
}
