// orvel_dllrun PATH.dll [--absent] CALL...
//
// Loads the DLL in the emulator (process attach), makes the calls, unloads it
// (process detach) and prints each call's result, the driver requests it made
// and the instructions the DLL itself executed for it (those of the stand-ins
// for the Windows services do not count), then the driver transcript.
// A CALL is the export name or #ordinal followed by its 32-bit arguments:
//     SetBaseAdrs:0:0x300     #16:0:0x300     StatusGet:0
// --absent runs with no driver installed (every open of the device fails).
// A file that cannot be loaded ends the run with one line on standard error
// saying what is wrong with it, and exit status 1.
// Names, ordinals and argument counts are the library's export list's: a
// call that names no export, or gives the wrong number of arguments, is
// refused before anything runs.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "emu_error.h"
#include "export_list.h"
#include "sim_driver.h"
#include "win32_process.h"

namespace {

struct PlannedCall {
    std::string text;
    const orvel::ExportInfo* exported = nullptr;
    bool byOrdinal = false;
    std::vector<std::uint32_t> args;
};

// "" when `text` is a call of an export with its arguments, else why not.
std::string Parse(const std::string& text, PlannedCall& call) {
    call.text = text;
    std::size_t start = 0;
    for (std::size_t end; start <= text.size(); start = end + 1) {
        end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        std::string field = text.substr(start, end - start);
        if (start == 0) {
            call.byOrdinal = !field.empty() && field[0] == '#';
            if (call.byOrdinal) {
                char* rest = nullptr;
                long ordinal = std::strtol(field.c_str() + 1, &rest, 0);
                if (field.size() > 1 && !*rest) call.exported = orvel::ExportByOrdinal(int(ordinal));
            } else {
                call.exported = orvel::FindExport(field.c_str());
            }
            if (!call.exported) return "no export " + field + " (names and #1 to #" + std::to_string(orvel::kExportCount) + ")";
        } else {
            char* rest = nullptr;
            call.args.push_back(std::uint32_t(std::strtoul(field.c_str(), &rest, 0)));
            if (field.empty() || *rest) return "argument \"" + field + "\" is not a number";
        }
    }
    if (int(call.args.size()) != call.exported->argCount)
        return std::string(call.exported->name) + " takes " + std::to_string(call.exported->argCount) +
               " arguments, the board index included";
    return "";
}

int Usage() {
    std::fprintf(stderr,
                 "usage: orvel_dllrun PATH.dll [--absent] CALL...\n"
                 "  CALL = NAME[:ARG...] or #ORDINAL[:ARG...], e.g. SetBaseAdrs:0:0x300 or #16:0:0x300\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string path = argv[1];
    bool absent = false;
    std::vector<PlannedCall> calls;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--absent") {
            absent = true;
            continue;
        }
        PlannedCall call;
        if (std::string why = Parse(arg, call); !why.empty()) {
            std::fprintf(stderr, "bad call %s: %s\n", arg.c_str(), why.c_str());
            return Usage();
        }
        calls.push_back(call);
    }

    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    driver.Reset();
    driver.SetPresent(!absent);
    orvel::emu::ProcessOptions options;
    options.countInstructions = true;
    std::unique_ptr<orvel::emu::Process> loaded;
    try {
        loaded = std::make_unique<orvel::emu::Process>(path, options);
    } catch (const orvel::emu::Error& e) {  // nothing ran: one line says why
        std::fprintf(stderr, "orvel_dllrun: %s: %s\n", path.c_str(), e.what());
        return 1;
    }
    orvel::emu::Process& process = *loaded;
    int status = 0;
    try {
        std::printf("loaded %s at %s (preferred base %s)\n", path.c_str(), orvel::emu::Hex(process.Base()).c_str(),
                    orvel::emu::Hex(process.Image().imageBase).c_str());
        process.Attach();
        std::printf("attach: ok\n");
        for (const auto& call : calls) {
            const std::uint64_t requestsBefore = driver.RequestCount();
            const std::uint64_t instructionsBefore = process.ImageInstructions();
            std::uint32_t result = call.byOrdinal ? process.CallExport(std::uint32_t(call.exported->ordinal), call.args)
                                                  : process.CallExport(call.exported->name, call.args);
            std::printf("%s -> EAX %s (%d); %llu driver requests, %llu DLL instructions\n", call.text.c_str(),
                        orvel::emu::Hex(result).c_str(), int(result),
                        (unsigned long long)(driver.RequestCount() - requestsBefore),
                        (unsigned long long)(process.ImageInstructions() - instructionsBefore));
        }
        process.Detach();
        std::printf("detach: ok\n");
        if (!process.ConsoleOutput().empty()) std::printf("DLL output:\n%s\n", process.ConsoleOutput().c_str());
    } catch (const orvel::emu::Error& e) {
        std::printf("FAULT: %s\n", e.what());
        status = 1;
    }
    std::printf("driver transcript:\n%s\n", driver.TranscriptText().c_str());
    return status;
}
