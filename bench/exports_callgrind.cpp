// Instructions per export, counted by callgrind: a count does not drift with
// the machine's load. Run it under
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=<each export>
//            --toggle-collect='*BareRequests::Send*' ...
//
// (scripts/callgrind-exports does, and reads the result): then only what runs
// inside an export, or inside a bare replay of its requests, is counted. For
// each driver, and each export, it makes a batch of calls and then a batch of
// bare replays, and has callgrind write the counts of each batch apart,
// named "<driver>/<export|bare>/<export name>/<calls>/<requests per call>".
// In a batch of an export, what the stand-in's DeviceIoControl counts
// inclusively is the stand-in's part, the rest is the library's own.
//
// Outside callgrind it runs the same batches and says so.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>
#include <vector>

#include "export_calls.h"
#include "orvel.h"
#include "null_driver.h"
#include "sim_driver.h"

namespace {

using orvel::bench::BareRequests;
using orvel::bench::ExportCall;

constexpr int kCalls = 1000;

void Dump(const char* driver, const char* side, const ExportCall& call, std::size_t requests) {
    const std::string name = std::string(driver) + "/" + side + "/" + call.name + "/" +
                             std::to_string(kCalls) + "/" + std::to_string(requests);
    CALLGRIND_DUMP_STATS_AT(name.c_str());
}

}  // namespace

int main() {
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    static orvel::sim::NullDriver nullDriver;
    SetBaseAdrs(0, orvel::bench::kBase);
    if (FaultFlagsGet(0) != 0) {
        std::fprintf(stderr, "board 0 could not be placed: fault flags 0x%X\n", FaultFlagsGet(0));
        return 1;
    }
    std::vector<BareRequests> bare;
    for (const ExportCall& call : orvel::bench::ExportCalls()) bare.push_back(BareRequests::Record(call));

    // The simulated board first: the null driver's registrations are not real.
    const struct {
        const char* name;
        orvel::sim::KernelDriver* model;
    } drivers[] = {{"board", &driver}, {"null", &nullDriver}};
    for (const auto& d : drivers) {
        orvel::sim::Serve(d.model);
        driver.SetLogLimit(0);
        for (std::size_t i = 0; i < bare.size(); ++i) {
            const ExportCall& call = orvel::bench::ExportCalls()[i];
            call.make();   // the batches start where every later call starts
            bare[i].Send();
            CALLGRIND_ZERO_STATS;
            for (int k = 0; k < kCalls; ++k) call.make();
            Dump(d.name, "export", call, bare[i].Count());
            for (int k = 0; k < kCalls; ++k) bare[i].Send();
            Dump(d.name, "bare", call, bare[i].Count());
            bare[i].Release();
        }
    }
    orvel::sim::Serve(nullptr);   // the library's boards close their handles at exit
    if (!RUNNING_ON_VALGRIND)
        std::printf("%zu exports, %d calls each, on two drivers; run under callgrind to count them\n",
                    bare.size(), kCalls);
    return 0;
}
