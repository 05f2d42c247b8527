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
#include "simdriver/sim_driver.h"
#include "win32_process.h"

namespace {

struct CostedCall {
    const char* name;
    std::vector<std::uint32_t> args;
};

// Board 0 is placed first (a fresh board: one registration request), then
// every other export once, in ordinal order, with arguments that take each
// one's full path (relay and group numbers in range, the digitizer idle).
const std::vector<CostedCall> kCalls = {
    {"SetBaseAdrs", {0, 0x300}},       {"BoardReset", {0}},
    {"CounterGet", {0, 1}},            {"CounterReset", {0, 1}},
    {"CountersModeSet", {0, 5}},       {"DacOutputSet", {0, 1, 0x1234}},
    {"DacsEnableSet", {0, 1}},         {"Digitize", {0}},
    {"DigitizerChanSet", {0, 1}},      {"FaultFlagsGet", {0}},
    {"RelayChanGet", {0, 10}},         {"RelayChanOutputGet", {0, 10}},
    {"RelayChanSet", {0, 10, 1}},      {"RelayGroupGet", {0, 1}},
    {"RelayGroupOutputGet", {0, 1}},   {"RelayGroupSet", {0, 1, 0x24}},
    {"StatusGet", {0}},                {"WatchdogEnableSet", {0, 1}},
    {"WatchdogRefresh", {0}},
};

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
    const std::string path = emu::DllPath(argc, argv);
    if (!emu::DllExists(path)) {
        std::fprintf(stderr, "%s\n", emu::MissingDllMessage(path).c_str());
        return 1;
    }
    simdrv::Driver& driver = simdrv::TheDriver();
    driver.Reset();
    try {
        emu::ProcessOptions options;
        options.countInstructions = true;
        emu::Process process(path, options);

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
        for (const auto& call : kCalls) {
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
    } catch (const emu::Error& e) {
        std::fprintf(stderr, "FAULT: %s\n", e.what());
        return 1;
    }
    return 0;
}
