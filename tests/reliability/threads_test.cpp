// Sixteen threads, one per board, each running its own long mixed sequence
// at the same time: every board's driver traffic and every result must be
// exactly what the same sequence gives when it runs alone. The boards share
// nothing but the driver and the one word that receives the driver's byte
// counts; under ThreadSanitizer (preset host-tsan) this test also shows that
// nothing else is shared unprotected.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host_library.h"
#include "sim_driver.h"

namespace {

using orvel::ExportInfo;
using orvel::conformance::HostLibrary;
using orvel::kExports;

constexpr int kBoards = 16;
constexpr int kCallsPerBoard = 3000;

struct Step {
    const ExportInfo* e;
    std::vector<std::uint32_t> args;
};

// Board b's own sequence: every export, mostly sensible numbers and now and
// then one out of range, moving between two bases of its own (so that no
// placement depends on another board's timing) and sometimes unplaced.
std::vector<Step> Sequence(int board) {
    std::mt19937 rng(7919u * static_cast<unsigned>(board + 1));
    const std::uint32_t bases[] = {0x1000u + 0x40u * board, 0x1020u + 0x40u * board, 0};
    std::vector<Step> steps;
    for (int i = 0; i < kCallsPerBoard; ++i) {
        const ExportInfo& e = kExports[rng() % std::size(kExports)];
        Step s{&e, {static_cast<std::uint32_t>(board)}};
        const std::string name = e.name;
        if (name == "SetBaseAdrs") {
            s.args.push_back(bases[rng() % 3]);
        } else {
            for (int k = 1; k < e.argCount; ++k) s.args.push_back(rng() % 8 ? rng() % 64 : rng());
        }
        steps.push_back(std::move(s));
    }
    steps.insert(steps.begin(), Step{orvel::FindExport("SetBaseAdrs"), {static_cast<std::uint32_t>(board), bases[0]}});
    return steps;
}

struct Traffic {
    std::map<orvel::sim::Handle, std::vector<std::string>> lines;   // per board handle, in order
    std::vector<std::vector<std::uint32_t>> results;            // per board
};

void PrepareDriver() {
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    driver.Reset();
    driver.SetLogLimit(2000000);
    for (int b = 0; b < kBoards; ++b)   // converters that take a few status reads
        for (std::uint32_t base : {0x1000u + 0x40u * b, 0x1020u + 0x40u * b})
            driver.BoardAt(base).BusyReadsSet(static_cast<unsigned>(b % 4));
}

void RunBoard(HostLibrary& library, const std::vector<Step>& steps, std::vector<std::uint32_t>& results) {
    for (const Step& s : steps) results.push_back(library.Call(*s.e, s.args));
}

// Card numbers depend on the order in which the driver saw the boards'
// placements; everything else of a line is the board's own.
Traffic Collect(std::vector<std::vector<std::uint32_t>> results) {
    static const std::regex card(R"(card \d+)");
    Traffic t;
    for (const orvel::sim::Call& c : orvel::sim::TheDriver().Calls())
        t.lines[c.handle].push_back(std::regex_replace(c.line, card, "card #"));
    t.results = std::move(results);
    return t;
}

enum class Boards { OneAfterAnother, AllAtOnce };

// The same sequences on a freshly loaded library, board after board or each
// board on a thread of its own.
Traffic RunSequences(const std::vector<std::vector<Step>>& sequences, Boards how) {
    PrepareDriver();
    HostLibrary library(ORVEL_HOST_LIBRARY);
    library.Load();
    orvel::sim::TheDriver().ClearLog();
    std::vector<std::vector<std::uint32_t>> results(kBoards);
    if (how == Boards::OneAfterAnother) {
        for (int b = 0; b < kBoards; ++b) RunBoard(library, sequences[b], results[b]);
    } else {
        std::vector<std::thread> threads;
        for (int b = 0; b < kBoards; ++b)
            threads.emplace_back([&, b] { RunBoard(library, sequences[b], results[b]); });
        for (auto& t : threads) t.join();
    }
    Traffic t = Collect(std::move(results));
    library.Unload();
    return t;
}

TEST(Threads, SixteenBoardsAtOnceEachSeeOnlyTheirOwnSequence) {
    std::vector<std::vector<Step>> sequences;
    for (int b = 0; b < kBoards; ++b) sequences.push_back(Sequence(b));
    const Traffic alone = RunSequences(sequences, Boards::OneAfterAnother);
    const Traffic together = RunSequences(sequences, Boards::AllAtOnce);

    ASSERT_EQ(alone.lines.size(), static_cast<std::size_t>(kBoards)) << "one handle per board";
    std::size_t requests = 0;
    for (const auto& [handle, lines] : alone.lines) {
        requests += lines.size();
        const auto it = together.lines.find(handle);
        ASSERT_NE(it, together.lines.end());
        ASSERT_EQ(it->second.size(), lines.size()) << "handle " << handle;
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(it->second[i], lines[i]) << "handle " << handle << ", request " << i;
    }
    for (int b = 0; b < kBoards; ++b) EXPECT_EQ(together.results[b], alone.results[b]) << "board " << b;
    EXPECT_GT(requests, static_cast<std::size_t>(kBoards * kCallsPerBoard)) << "the sequences really reach the driver";
    orvel::sim::TheDriver().Reset();
}

}  // namespace
