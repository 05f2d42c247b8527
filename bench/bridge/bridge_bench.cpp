// Calls per second through the bridge against in process, side by side in
// one run under the same Windows (or Wine): a getter (StatusGet) and a
// setter (RelayGroupSet), each on a placed simulated board.
//
// In process: the simulated library beside the helper, loaded here. Through
// the bridge: the x64 orvel.dll's own client (linked in, so that its counts
// can be read), which starts that helper and forwards each call. Besides the
// rates it counts what does not depend on the system: round trips, bytes
// and system calls per call.
//
// bridge_bench.exe [CALLS]: run from the x64 folder below the helper's
// (bridge-test/x64 of the win64 build, or bin/x64/sim of an SDK on Windows).
// Built by the win64 preset; scripts/run-bench runs it under wine64.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "channel.h"
#include "client.h"

namespace {

using Getter = std::int32_t(WINAPI*)(std::int32_t);
using Setter3 = void(WINAPI*)(std::int32_t, std::uint32_t, std::int32_t);
using Setter2 = void(WINAPI*)(std::int32_t, std::uint32_t);

constexpr int kStatusGet = 17, kRelayGroupSet = 15, kSetBaseAdrs = 16;

template <typename F>
F Find(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

template <typename F>
double Rate(int calls, F call) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < calls; ++i) call(i);
    QueryPerformanceCounter(&end);
    return calls / Seconds(start, end);
}

std::string HelperFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    folder.resize(folder.find_last_of("\\/"));   // .../x64
    folder.resize(folder.find_last_of("\\/"));   // its parent, the helper's
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::string library = HelperFolder() + "\\orvel.dll";
    // Its own folder first, for the simulated driver beside it.
    HMODULE inProcess = LoadLibraryExA(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!inProcess) {
        std::printf("cannot load %s in process: error %lu\n", library.c_str(), GetLastError());
        return 1;
    }
    auto statusGet = Find<Getter>(inProcess, "StatusGet");
    auto relayGroupSet = Find<Setter3>(inProcess, "RelayGroupSet");
    auto setBaseAdrs = Find<Setter2>(inProcess, "SetBaseAdrs");
    setBaseAdrs(0, 0x300);

    using orvel::bridge::Call;
    std::uint64_t result = 0;
    const std::uint32_t place[] = {0, 0x300};
    if (!Call(kSetBaseAdrs, place, 2, result)) {
        std::printf("no helper: see the line above (ORVEL_BRIDGE_TRACE=1)\n");
        return 1;
    }
    const orvel::bridge::Stats before = orvel::bridge::CurrentStats();

    // Alternating, in rounds, so that both see the same machine; the best
    // round of each counts, as a moment of load elsewhere spoils one round.
    constexpr int kRounds = 5;
    double getIn = 0, getBridge = 0, setIn = 0, setBridge = 0;
    for (int round = 0; round < kRounds; ++round) {
        getIn = std::max(getIn, Rate(calls, [&](int) { statusGet(0); }));
        getBridge = std::max(getBridge, Rate(calls, [&](int) {
                                 const std::uint32_t args[] = {0};
                                 Call(kStatusGet, args, 1, result);
                             }));
        setIn = std::max(setIn, Rate(calls, [&](int i) { relayGroupSet(0, 2, i & 0xFF); }));
        setBridge = std::max(setBridge, Rate(calls, [&](int i) {
                                 const std::uint32_t args[] = {0, 2, std::uint32_t(i & 0xFF)};
                                 Call(kRelayGroupSet, args, 3, result);
                             }));
    }

    const orvel::bridge::Stats after = orvel::bridge::CurrentStats();
    const double made = double(after.calls - before.calls);
    const double syscalls = double(after.client.signals - before.client.signals + after.client.sleeps -
                                   before.client.sleeps + after.helper.signals - before.helper.signals +
                                   after.helper.sleeps - before.helper.sleeps);
    std::printf("%d calls of each, best of %d rounds\n", calls, kRounds);
    std::printf("%-22s %14s %14s %8s\n", "", "in process/s", "bridge/s", "ratio");
    std::printf("%-22s %14.0f %14.0f %8.1f\n", "StatusGet (getter)", getIn, getBridge, getIn / getBridge);
    std::printf("%-22s %14.0f %14.0f %8.1f\n", "RelayGroupSet (setter)", setIn, setBridge, setIn / setBridge);
    std::printf("per call through the bridge: 1 round trip; %zu bytes (request %zu, reply %zu); %.2f system calls "
                "(DLL: %.2f signals, %.2f waits; helper: %.2f signals, %.2f waits)\n",
                orvel::bridge::kRequestBytes + orvel::bridge::kReplyBytes, orvel::bridge::kRequestBytes,
                orvel::bridge::kReplyBytes, syscalls / made,
                double(after.client.signals - before.client.signals) / made,
                double(after.client.sleeps - before.client.sleeps) / made,
                double(after.helper.signals - before.helper.signals) / made,
                double(after.helper.sleeps - before.helper.sleeps) / made);
    FreeLibrary(inProcess);
    return 0;
}
