// Every export called with a table of argument values, extremes included,
// each call and its result printed, then every getter's view of the boards
// and the simulated driver's transcript of the requests made. Built for the
// host against the library in process and for x64 Windows against the x64
// orvel.dll, which forwards each call to its helper: the two must print the
// same, byte for byte, so that every argument and result crossed unchanged
// and every request was the one the library makes in process.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "export_call.h"
#include "export_list.h"
#include "orvel.h"
#include "sim_control.h"

namespace {

constexpr std::uint32_t kBoards[] = {0, 1, 15, 16, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu};
constexpr std::uint32_t kValues[] = {0,      1,          2,          5,          7,          8,
                                     47,     48,         0xA5,       0xFFFF,     0x10000,    0x12345678,
                                     0x7FFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
// The boards the table acts on, placed before each export's cases.
constexpr std::uint32_t kPlaced[][2] = {{0, 0x300}, {1, 0x320}, {15, 0x3E0}};

void Call(const orvel::ExportInfo& e, const std::uint32_t* args) {
    const std::int32_t result = orvel::CallExport(e.ordinal, args);
    std::printf("%s(", e.name);
    for (int i = 0; i < e.argCount; ++i) std::printf(i ? ", 0x%" PRIX32 : "0x%" PRIX32, args[i]);
    if (e.returnsValue)
        std::printf(") -> 0x%" PRIX32 "\n", static_cast<std::uint32_t>(result));
    else
        std::printf(")\n");
}

void Place() {
    const orvel::ExportInfo& setBase = *orvel::FindExport("SetBaseAdrs");
    for (const auto& p : kPlaced) Call(setBase, p);
}

// Every getter on the placed boards, with every sensible selector.
void Snapshot() {
    std::printf("-- boards\n");
    for (const auto& p : kPlaced) {
        const std::uint32_t board = p[0];
        for (const orvel::ExportInfo& e : orvel::kExports) {
            if (!e.returnsValue || std::string(e.name) == "Digitize") continue;
            const std::uint32_t count = e.argCount == 1 ? 1 : std::string(e.name).find("Group") != std::string::npos ? 6
                                                          : std::string(e.name).find("Chan") != std::string::npos  ? 48
                                                                                                                   : 4;
            for (std::uint32_t s = 0; s < count; ++s) {
                const std::uint32_t args[] = {board, s, 0};
                Call(e, args);
            }
        }
    }
}

void Transcript() {
    const std::uint32_t length = orvel_sim_transcript_text(nullptr, 0);
    std::string text(length + 1, '\0');
    orvel_sim_transcript_text(text.data(), length + 1);
    text.resize(length);
    std::printf("-- transcript, %" PRIu32 " bytes\n%s", length, text.c_str());
    orvel_sim_transcript_clear();
}

}  // namespace

int main() {
    orvel_sim_transcript_clear();
    for (const orvel::ExportInfo& e : orvel::kExports) {
        std::printf("== %s (ordinal %d)\n", e.name, e.ordinal);
        Place();
        std::uint32_t args[3] = {};
        for (std::uint32_t board : kBoards) {
            args[0] = board;
            if (e.argCount == 1) {
                Call(e, args);
                continue;
            }
            for (std::uint32_t a1 : kValues) {
                args[1] = a1;
                if (e.argCount == 2) {
                    Call(e, args);
                    continue;
                }
                for (std::uint32_t a2 : kValues) {
                    args[2] = a2;
                    Call(e, args);
                }
            }
        }
        Snapshot();
        Transcript();
    }
    std::printf("-- request count %" PRIu64 ", open handles %d, registered ranges %d\n", orvel_sim_request_count(),
                orvel_sim_open_handle_count(), orvel_sim_registered_range_count());
    return 0;
}
