// orvel_dllcost [--dll=PATH.dll]
//
// What orvel.dll itself costs per driver request: loads the DLL in the
// emulator, places board 0 at 0x300 and calls each of the nineteen exports
// once, and prints, per call, the driver requests it made and the
// instructions executed inside the DLL's image (the stand-ins for the
// Windows services do not count), as a Markdown table. The file's size and
// the DLLs it imports from come first.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dll_path.h"
#include "emu_error.h"
#include "export_list.h"
#include "sim_driver.h"
#include "win32_process.h"

namespace {

struct CostedCall {
    const char* name;
    std::vector<std::uint32_t> args;
};

// Board 0 is placed first at 0x300 (a fresh board: one registration
// request), then every other export once, in ordinal order, from the export
// list: board 0, then 1 for each further argument, which is in range for
// every relay, group, output, channel, counter and mode, and a value that
// takes the full path. The digitizer is idle.
std::vector<CostedCall> Calls() {
    const orvel::ExportInfo& place = *orvel::FindExport("SetBaseAdrs");
    std::vector<CostedCall> calls = {{place.name, {0, 0x300}}};
    for (const auto& e : orvel::kExports)
        if (&e != &place) {
            std::vector<std::uint32_t> args(std::size_t(e.argCount), 1);
            args[0] = 0;
            calls.push_back({e.name, args});
        }
    return calls;
}

std::string CallText(const CostedCall& call) {
    std::string text = std::string(call.name) + "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        char arg[16];
        std::snprintf(arg, sizeof arg, call.args[i] >= 16 ? "0x%X" : "%u", call.args[i]);
        text += (i ? ", " : "") + std::string(arg);
    }
    return text + ")";
}

std::string PerRequest(std::uint64_t instructions, std::uint64_t requests) {
    if (requests == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(instructions) / double(requests));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = orvel::emu::DllPath(argc, argv);
    if (!orvel::emu::DllExists(path)) {
        std::fprintf(stderr, "%s\n", orvel::emu::MissingDllMessage(path).c_str());
        return 1;
    }
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    driver.Reset();
    try {
        orvel::emu::ProcessOptions options;
        options.countInstructions = true;
        orvel::emu::Process process(path, options);

        std::map<std::string, int> imports;
        for (const auto& imp : process.Image().imports) ++imports[imp.dll];
        std::printf("%s: %zu bytes; imports", path.c_str(), process.Image().Bytes().size());
        const char* separator = " ";
        for (const auto& [dll, count] : imports) {
            std::printf("%s%s (%d functions)", separator, dll.c_str(), count);
            separator = ", ";
        }
        std::printf("\n");

        process.Attach();
        std::printf("load: %llu DLL instructions\n\n", (unsigned long long)process.ImageInstructions());

        std::printf("| export call | driver requests | DLL instructions | per request |\n");
        std::printf("|---|---:|---:|---:|\n");
        std::uint64_t allRequests = 0, allInstructions = 0;
        for (const auto& call : Calls()) {
            const std::uint64_t requestsBefore = driver.RequestCount();
            const std::uint64_t instructionsBefore = process.ImageInstructions();
            process.CallExport(call.name, call.args);
            const std::uint64_t requests = driver.RequestCount() - requestsBefore;
            const std::uint64_t instructions = process.ImageInstructions() - instructionsBefore;
            allRequests += requests;
            allInstructions += instructions;
            std::printf("| `%s` | %llu | %llu | %s |\n", CallText(call).c_str(), (unsigned long long)requests,
                        (unsigned long long)instructions, PerRequest(instructions, requests).c_str());
        }
        std::printf("| all nineteen | %llu | %llu | %s |\n", (unsigned long long)allRequests,
                    (unsigned long long)allInstructions, PerRequest(allInstructions, allRequests).c_str());
        process.Detach();
    } catch (const orvel::emu::Error& e) {
        std::fprintf(stderr, "FAULT: %s\n", e.what());
        return 1;
    }
    return 0;
}
