// libFuzzer target for the emulator's PE loader, the path orvel_dllrun takes
// before any of the DLL's code runs: reading the headers and tables, mapping
// the sections, applying the base relocations, binding the imports to
// stand-ins and setting up thread-local storage. Whatever the file holds,
// loading ends either in a process or in one LoadError that says what is
// wrong; a crash, a hang, a sanitizer report or any other exception is a
// finding. The seeds are the built orvel.dll and damaged copies of it
// (scripts/run-fuzz gathers them).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emu_error.h"
#include "pe_image.h"
#include "win32_process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        orvel::emu::Process process(orvel::emu::PeImage::Parse(std::vector<std::uint8_t>(data, data + size)), "fuzzed.dll");
    } catch (const orvel::emu::LoadError&) {
    }
    return 0;
}
