// What each of the nineteen exports costs on the host build, next to the
// driver requests it exists to make.
//
// Every export runs against two drivers behind the same kernel-service
// stand-in: the simulated board ("board/"), and the null driver ("null/"),
// which answers every request at once, so that what remains is the library
// and the stand-in's call. In the same run, "bare/..." sends the very
// requests the export makes, recorded once, straight to the stand-in with the
// prepared records. The "x_bare" column is an export's CPU time over the
// fastest repetition of its bare requests; the table printed at the end uses
// the fastest repetition of both. CPU time, not wall time: on a shared
// machine it leaves out the time the benchmark was not running.
//
// Counted apart from the timing, over a batch of calls: driver requests,
// allocations and locks per call. Under the null driver the last two are
// the library's alone and must be 0; under the simulated board they are the
// simulator's: its one lock per request, and no allocation with its log off.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "call_counts.h"
#include "export_calls.h"
#include "orvel.h"
#include "null_driver.h"
#include "sim_driver.h"

namespace {

using orvel::bench::BareRequests;
using orvel::bench::ExportCall;
using Driver = orvel::sim::KernelDriver*;

constexpr int kCountedCalls = 64;

struct Entry {
    ExportCall call;
    BareRequests bare;
};

struct Model {
    const char* name;
    Driver model;
};
orvel::sim::NullDriver nullDriver;
// Either may follow the other, repetitions being interleaved: a card handle
// the null driver answered is refused by the simulated driver at the next
// placement, which then registers afresh, as after any failed release.
const Model kModels[] = {{"board", &orvel::sim::TheDriver()}, {"null", &nullDriver}};

void Use(Driver model) {
    orvel::sim::Serve(model);
    // The simulated driver's log is dropped: memory stays flat.
    orvel::sim::TheDriver().SetLogLimit(0);
}

void Count(benchmark::State& state, std::uint64_t requests, const orvel::bench::CallCounts& counts) {
    const double calls = static_cast<double>(kCountedCalls);
    state.counters["requests"] = static_cast<double>(requests) / calls;
    state.counters["allocs"] = static_cast<double>(counts.allocations) / calls;
    state.counters["locks"] = static_cast<double>(counts.locks) / calls;
}

// `make` once per iteration, then counted over a batch of its own.
template <typename Make>
void Measure(benchmark::State& state, Driver model, Make make) {
    Use(model);
    for (auto _ : state) make();
    const orvel::sim::KernelDriver& driver = orvel::sim::ServingDriver();
    const std::uint64_t before = driver.RequestCount();
    const auto counts = orvel::bench::CallCountsOf([&] {
        for (int i = 0; i < kCountedCalls; ++i) make();
    });
    Count(state, driver.RequestCount() - before, counts);
}

void Export(benchmark::State& state, const Entry* e, Driver model) {
    Measure(state, model, [e] { benchmark::DoNotOptimize(e->call.make()); });
}

void Bare(benchmark::State& state, Entry* e, Driver model) {
    Measure(state, model, [e] { e->bare.Send(); });
    e->bare.Release();
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Adds x_bare to every row, as the row's time over the fastest repetition of
// the same requests sent bare (a cv row keeps its own: a ratio to a constant
// varies as the time does), and keeps the fastest repetitions for the closing
// table. x_bare is 0 where the call makes no request. The rows are held
// until the end and shown in the order the benchmarks were registered: with
// repetitions interleaved, an export may finish before its bare requests.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Tabular, in colour on a terminal only (Google Benchmark's own flags
    // for these reach only its own reporter).
    explicit RatioReporter(std::vector<std::string> order)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), order_(std::move(order)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && (r.run_type == Run::RT_Iteration || r.aggregate_name == "min"))
                Keep(r.run_name.function_name, r.GetAdjustedCPUTime());
        if (!runs.empty()) held_[runs.front().run_name.function_name] = runs;
    }

    void Finalize() override {
        for (const std::string& name : order_) {
            auto it = held_.find(name);
            if (it == held_.end()) continue;
            std::vector<Run> shown(it->second);
            for (Run& r : shown) r.counters["x_bare"] = Ratio(r);
            ConsoleReporter::ReportRuns(shown);
        }
        ConsoleReporter::Finalize();
    }

    // The fastest time of a run by its name, 0 if it did not run.
    double Fastest(const std::string& name) const {
        auto it = fastest_.find(name);
        return it == fastest_.end() ? 0 : it->second;
    }

private:
    double Ratio(const Run& r) const {
        const std::string name = r.run_name.function_name;
        const double bare = Fastest(name.rfind("bare/", 0) == 0 ? name : "bare/" + name);
        auto requests = r.counters.find("requests");
        if (r.aggregate_name == "cv") return r.cpu_accumulated_time;   // the time's cv, as a fraction
        if (bare > 0 && requests != r.counters.end() && requests->second.value > 0)
            return r.GetAdjustedCPUTime() / bare;
        return 0;
    }

    void Keep(const std::string& name, double t) {
        auto it = fastest_.find(name);
        if (it == fastest_.end() || t < it->second) fastest_[name] = t;
    }
    std::vector<std::string> order_;
    std::map<std::string, std::vector<Run>> held_;
    std::map<std::string, double> fastest_;
};

void PrintTable(const std::vector<Entry>& entries, const RatioReporter& reporter) {
    std::printf("\nCPU ns per call, fastest repetition; x bare: over the same requests sent bare\n\n");
    std::printf("| export | requests | null driver | bare | x bare | simulated board | bare | x bare |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Entry& e : entries) {
        std::printf("| %s | %zu", e.call.name, e.bare.Count());
        for (const char* model : {"null", "board"}) {
            const std::string name = std::string(model) + "/" + e.call.name;
            const double t = reporter.Fastest(name), bare = reporter.Fastest("bare/" + name);
            if (t == 0) {
                std::printf(" | - | - | -");
                continue;
            }
            std::printf(" | %.1f | %.1f", t, bare);
            if (e.bare.Count() > 0 && bare > 0)
                std::printf(" | %.2f", t / bare);
            else
                std::printf(" | -");
        }
        std::printf(" |\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    orvel::sim::Serve(nullptr);   // the simulated board
    SetBaseAdrs(0, orvel::bench::kBase);
    if (FaultFlagsGet(0) != 0) {
        std::fprintf(stderr, "board 0 could not be placed: fault flags 0x%X\n", FaultFlagsGet(0));
        return 1;
    }
    std::vector<Entry> entries;
    for (const ExportCall& call : orvel::bench::ExportCalls())
        entries.push_back({call, BareRequests::Record(call)});

    std::vector<std::string> order;
    for (const Model& m : kModels)
        for (Entry& e : entries) {
            const std::string name = std::string(m.name) + "/" + e.call.name;
            for (bool bare : {true, false}) {
                order.push_back(bare ? "bare/" + name : name);
                auto* b = bare ? benchmark::RegisterBenchmark(order.back().c_str(), Bare, &e, m.model)
                               : benchmark::RegisterBenchmark(order.back().c_str(), Export, &e, m.model);
                b->Unit(benchmark::kNanosecond)->ComputeStatistics("min", Min);
            }
        }

    RatioReporter reporter(order);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(entries, reporter);
    benchmark::Shutdown();
    orvel::sim::Serve(nullptr);   // the library's boards close their handles at exit
    return 0;
}
