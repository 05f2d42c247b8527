// Cases for the orvel tool as text: a command line, and exactly what it must
// print and which driver requests it must make.
//
//   case: relay 10 on reads its group first
//   shared                     all runs of the case share one simulated board set
//                              (ORVEL_SIM_SHARED; skipped where the driver has none)
//   config:                    orvel.ini for the case (ORVEL_CONFIG names it; $CONFIG in
//     board 0 = 0x300          the expected text stands for its path)
//   env: ORVEL_BASE=0x320      more environment for the runs below
//   run: --base 0x300 relay 10 on      the tool's arguments ('quoted words' allowed)
//   driver:                    the requests the run makes, in order; load and unload
//     reg h1 [io 0x300 len 32] -> card 1      (open, close) are not shown; no lines:
//     R h1 0x309 -> 0x00                      no request at all; absent: not checked
//   driver tail:               only the last requests
//   stdout: / stderr:          exactly what is printed (absent: nothing)
//   exit: 0                    the exit code (absent: 0)
//
//   usage: relay 48 => relay 48 is out of range (0 to 47)
//                              a whole case: exit 2, nothing on standard output,
//                              no driver request, "orvel: " and the message first on
//                              standard error
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvel::cli::test {

struct Run {
    std::vector<std::string> args;
    std::vector<std::string> env;                // NAME=VALUE
    std::optional<std::vector<std::string>> driver;
    bool driverTail = false;
    std::vector<std::string> out, err;
    bool errFirstLineOnly = false;               // usage: lines
    int exit = 0;
    int line = 0;
};

struct Case {
    std::string name;
    std::string file;
    int line = 0;
    bool shared = false;
    std::optional<std::vector<std::string>> config;
    std::vector<Run> runs;
};

// Where a case stands, as the test's name for it.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ":" << c.line << " " << c.name; }

std::vector<Case> ReadCaseFolder(const std::string& folder);   // *.case in name order; throws on a bad line

// What one run of the tool printed and returned, the simulated driver's
// trace lines ("driver: ...", ORVEL_SIM_TRACE=1) taken out of whichever
// stream carried them; load and unload (open, close) are left out.
struct Output {
    std::vector<std::string> out, err, driver;
    int exit = -1;
};
Output SplitOutput(std::vector<std::string> out, std::vector<std::string> err, int exit);

// Where a run did not do what its case says: what differs ("standard
// output", "driver requests", ...), and the expected and seen text.
struct Difference {
    std::string what, expected, seen;
};
// `config` is the orvel.ini path the run was given, for $CONFIG.
std::vector<Difference> Compare(const Run& run, Output seen, const std::string& config);

// A case's name in test names and file names: "20_relays_12" for the case at
// line 12 of 20-relays.case.
std::string CaseId(const Case& c);

}  // namespace orvel::cli::test
