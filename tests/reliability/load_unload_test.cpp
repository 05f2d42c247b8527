// A program that loads and unloads the library again and again (a plug-in
// host, a test runner) must find the driver as it was before each load: no
// handle left open, no port range left registered, and every unload in the
// right order: board 15 first, each board releasing its range just before
// closing its handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_library.h"
#include "sim_driver.h"

namespace {

using orvel::FindExport;
using orvel::conformance::HostLibrary;

constexpr int kCycles = 1000;
constexpr int kBoards = 16;

// What the driver of each cycle is like, and which boards the cycle places.
struct Cycle {
    bool present;
    bool refusing;
    unsigned placed;   // bit i: board i placed
};

Cycle CycleNumber(int n) {
    return {n % 7 != 3, n % 5 == 4, (0x9E3779B9u * static_cast<unsigned>(n + 1)) >> 16};
}

std::vector<std::string> ExpectedLoad(const Cycle& c) {
    const std::string open = "open \\\\.\\WINDRVR access=0x80000000 share=0x3 disposition=3 flags=0x40000000 -> ";
    std::vector<std::string> lines;
    for (int i = 0; i < kBoards; ++i) lines.push_back(open + (c.present ? "h" + std::to_string(i + 1) : "invalid"));
    return lines;
}

std::string Base(int board) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", 0x200 + 0x20 * board);
    return buf;
}

std::vector<std::string> ExpectedUnload(const Cycle& c, const std::vector<int>& cards) {
    std::vector<std::string> lines;
    if (!c.present) return lines;   // boards without a handle make no call
    for (int i = kBoards - 1; i >= 0; --i) {
        const std::string h = "h" + std::to_string(i + 1);
        if (cards[i]) lines.push_back("unreg " + h + " card " + std::to_string(cards[i]) + " [io " + Base(i) + " len 32]");
        lines.push_back("close " + h);
    }
    return lines;
}

TEST(LoadUnload, ThousandCyclesLeaveNothingBehindAndUnloadInOrder) {
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    HostLibrary library(ORVEL_HOST_LIBRARY);
    const auto& setBase = *FindExport("SetBaseAdrs");
    const auto& relays = *FindExport("RelayGroupSet");
    const auto& faults = *FindExport("FaultFlagsGet");
    for (int n = 0; n < kCycles; ++n) {
        const Cycle c = CycleNumber(n);
        SCOPED_TRACE("cycle " + std::to_string(n));
        driver.Reset();
        driver.SetPresent(c.present);
        driver.SetRefuseRegistrations(c.refusing);
        library.Load();
        ASSERT_EQ(driver.Transcript(), ExpectedLoad(c));

        // Cards are numbered by the driver in the order it registers them.
        std::vector<int> cards(kBoards, 0);
        int nextCard = 1;
        for (int i = 0; i < kBoards; ++i) {
            if (!(c.placed >> i & 1)) continue;
            library.Call(setBase, {static_cast<std::uint32_t>(i), 0x200u + 0x20u * i});
            library.Call(relays, {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n % 6), 0xA5});
            const bool held = c.present && !c.refusing;
            if (held) cards[i] = nextCard++;
            ASSERT_EQ(library.Call(faults, {static_cast<std::uint32_t>(i)}), (held ? 0u : 1u) | (c.present ? 0u : 2u));
        }
        ASSERT_EQ(driver.OpenHandleCount(), c.present ? kBoards : 0);
        ASSERT_EQ(driver.RegisteredRangeCount(), nextCard - 1);

        driver.ClearLog();
        library.Unload();   // also checks that the library left the process
        ASSERT_EQ(driver.Transcript(), ExpectedUnload(c, cards));
        ASSERT_EQ(driver.OpenHandleCount(), 0);
        ASSERT_EQ(driver.RegisteredRangeCount(), 0);
    }
    driver.Reset();
}

}  // namespace
