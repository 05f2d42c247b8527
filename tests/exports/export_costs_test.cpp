// What an export costs besides its driver requests: nothing allocated and no
// lock taken, call after call. The counts come from the process's own malloc
// family and lock functions standing in front of the C library's. Under the
// null driver, which takes no lock and allocates nothing, whatever they count
// is the library's; under the simulated board they must see the simulator's
// one lock per request and its transcript lines, or they see nothing at all.
//
// The benchmarks' bare requests are checked here too: a recording must be the
// export's own traffic, and its replay must send it again unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "call_counts.h"
#include "export_calls.h"
#include "export_list.h"
#include "orvel.h"
#include "null_driver.h"
#include "sim_driver.h"

namespace orvel::bench {
// Test names show the call.
void PrintTo(const ExportCall& call, std::ostream* os) { *os << call.call; }
}  // namespace orvel::bench

namespace {

using orvel::bench::BareRequests;
using orvel::bench::CallCounts;
using orvel::bench::ExportCall;

constexpr int kCalls = 16;

struct Made {
    CallCounts counts;
    std::uint64_t requests;
};

// `kCalls` calls of the export, counted.
Made CallRepeatedly(const ExportCall& call) {
    const orvel::sim::KernelDriver& driver = orvel::sim::ServingDriver();
    call.make();   // a first call may settle what later ones find
    const std::uint64_t before = driver.RequestCount();
    const CallCounts counts = orvel::bench::CallCountsOf([&] {
        for (int i = 0; i < kCalls; ++i) call.make();
    });
    return {counts, driver.RequestCount() - before};
}

// Board 0 placed on the simulated board; the driver's log kept.
class ExportCostsTest : public testing::TestWithParam<ExportCall> {
protected:
    void SetUp() override {
        orvel::sim::Serve(nullptr);
        driver.SetLogLimit(orvel::sim::Driver::kDefaultLogLimit);
        SetBaseAdrs(0, orvel::bench::kBase);
        ASSERT_EQ(FaultFlagsGet(0), 0);
        driver.ClearLog();
    }
    void TearDown() override {
        orvel::sim::Serve(nullptr);
        SetBaseAdrs(0, orvel::bench::kBase);   // a real registration again
        driver.ClearLog();
    }
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
};

// What each call does at board 0's ports, as the benchmarks record it.
const std::map<std::string, std::string> kTraffic = {
    {"BoardReset", "W 0x30B, W 0x300, W 0x301, W 0x302, W 0x303, W 0x304, W 0x305, W 0x306, "
                   "W 0x307, R 0x300"},
    {"CounterGet", "W 0x30E, R 0x30F, R 0x30E"},
    {"CounterReset", "W 0x30E"},
    {"CountersModeSet", "W 0x30E"},
    {"DacOutputSet", "W 0x302, W 0x303, R 0x300"},
    {"DacsEnableSet", "W 0x30C"},
    {"Digitize", "W 0x30D, R 0x30B, R 0x30C, R 0x30D"},
    {"DigitizerChanSet", "W 0x30C"},
    {"FaultFlagsGet", "none"},
    {"RelayChanGet", "R 0x309"},
    {"RelayChanOutputGet", "none"},
    {"RelayChanSet", "W 0x309"},
    {"RelayGroupGet", "R 0x30A"},
    {"RelayGroupOutputGet", "none"},
    {"RelayGroupSet", "W 0x30A"},
    {"SetBaseAdrs", "unreg, reg"},
    {"StatusGet", "R 0x30B"},
    {"WatchdogEnableSet", "W 0x30C"},
    {"WatchdogRefresh", "W 0x30F"},
};

TEST(ExportCalls, EveryExportOnce) {
    std::vector<std::string> names, expected, traffic;
    for (const ExportCall& call : orvel::bench::ExportCalls()) names.push_back(call.name);
    for (const auto& e : orvel::kExports) expected.push_back(e.name);
    for (const auto& entry : kTraffic) traffic.push_back(entry.first);
    EXPECT_EQ(names, expected) << "the nineteen, in the export list's order";
    EXPECT_EQ(traffic, expected) << "the traffic of each of the nineteen";
}

TEST_P(ExportCostsTest, NothingAllocatedNoLockTaken) {
    const ExportCall& call = GetParam();
    const std::size_t requests = BareRequests::Record(call).Count();

    static orvel::sim::NullDriver nullDriver;
    orvel::sim::Serve(&nullDriver);
    const Made alone = CallRepeatedly(call);
    EXPECT_EQ(alone.requests, requests * kCalls) << "the null driver still sees every request";
    EXPECT_EQ(alone.counts.allocations, 0u) << call.call << " allocates";
    EXPECT_EQ(alone.counts.locks, 0u) << call.call << " takes a lock";

    // The counters work: on the simulated board they see the driver's.
    orvel::sim::Serve(nullptr);
    driver.SetLogLimit(0);
    const Made simulated = CallRepeatedly(call);
    EXPECT_EQ(simulated.requests, requests * kCalls);
    EXPECT_EQ(simulated.counts.locks, simulated.requests)
        << "exactly the driver's one lock per request";
    EXPECT_EQ(simulated.counts.allocations, 0u) << "the simulated driver allocates with its log off";
}

// The allocation counter itself sees what it must.
TEST(ExportCalls, AllocationsAreCounted) {
    const CallCounts counts = orvel::bench::CallCountsOf([] {
        void* block = std::malloc(16);
        asm volatile("" : : "r"(block) : "memory");   // kept: the compiler may not drop it
        std::free(block);
    });
    EXPECT_EQ(counts.allocations, 1u);
}

// Card numbers differ from one registration to the next.
std::vector<std::string> WithoutCardNumbers(std::vector<std::string> lines) {
    static const std::regex number(R"(card \d+)");
    for (std::string& line : lines) line = std::regex_replace(line, number, "card N");
    return lines;
}

TEST_P(ExportCostsTest, BareRequestsAreTheExportsOwn) {
    const ExportCall& call = GetParam();
    BareRequests bare = BareRequests::Record(call);
    EXPECT_EQ(bare.Summary(), kTraffic.at(call.name));

    call.make();
    const std::vector<std::string> made = WithoutCardNumbers(driver.Transcript());
    bare.Send();   // a first replay unregisters a card it does not hold yet
    driver.ClearLog();
    bare.Send();
    EXPECT_EQ(WithoutCardNumbers(driver.Transcript()), made);
    bare.Release();
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportCostsTest, testing::ValuesIn(orvel::bench::ExportCalls()),
                         [](const testing::TestParamInfo<ExportCall>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
