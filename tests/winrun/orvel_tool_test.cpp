// The orvel tool's Windows build (orvel.exe, with its static C++ runtime)
// run in the emulator, compared with the host build of the same tool:
// - on the simulated DLLs (--dll-dir .../sim) and beside the shipped
//   orvel.dll, each command line prints what the host tool prints, exits
//   with its code and makes its driver requests, in order;
// - `info` names the orvel.dll it found, from that file's version resource;
// - beside the shipped DLL it shares one simulated board with host
//   processes (ORVEL_SIM_SHARED): a relay another process sticks fails its
//   self-test.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "orvel.h"
#include "run_program.h"

namespace orvel::winrun {
namespace {

const std::string kWin32Dir = ORVEL_WIN32_DIR;
const std::string kOrvelExe = kWin32Dir + "/orvel.exe";

struct ToolRun {
    const char* name;
    std::string arguments;
    std::string environment;  // besides the trace
};

void PrintTo(const ToolRun& r, std::ostream* out) { *out << r.arguments; }

// A configuration file with Windows line ends, as a technician would write it.
std::string ConfigFile() {
    static const std::string path = testing::TempDir() + "orvel_tool_test." + std::to_string(getpid()) + ".ini";
    std::ofstream(path, std::ios::binary) << "; boards of this machine\r\nboard 0 = 0x300\r\nboard 3 = 0x340\r\n";
    return path;
}

// The program's folder (where orvel.ini is looked for) named alike for both builds.
std::string WithFolderNamed(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find(folder + "/")) != std::string::npos;) text.replace(at, folder.size(), "<folder>");
    return text;
}

// No shared board: each process keeps its own, so the runs cannot meet.
constexpr const char* kIsolated = "-u ORVEL_SIM_SHARED -u ORVEL_BASE -u ORVEL_CONFIG ORVEL_SIM_TRACE=1";

class OrvelExe : public testing::TestWithParam<ToolRun> {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kOrvelExe)) << kOrvelExe << " is missing: cmake --build --preset win32";
    }
    // The host tool's run and the Windows build's agree in every respect.
    void ExpectSameAsHost(const std::string& options) {
        const std::string environment = std::string(kIsolated) + " " + GetParam().environment;
        const Outcome host = RunCommand(std::string(ORVEL_HOST_TOOL) + " " + GetParam().arguments, environment);
        const Outcome windows = WinRun(kOrvelExe, options, environment, GetParam().arguments);
        EXPECT_EQ(windows.exitCode, host.exitCode) << windows.err;
        const std::string hostFolder = std::filesystem::path(ORVEL_HOST_TOOL).parent_path().string();
        EXPECT_EQ(WithoutCarriageReturns(windows.out), host.out);
        EXPECT_EQ(WithFolderNamed(WithoutCarriageReturns(WithoutDriverLines(windows.err)), kWin32Dir),
                  WithFolderNamed(WithoutDriverLines(host.err), hostFolder));
        EXPECT_EQ(DriverLines(windows), DriverLines(host));
    }
};

TEST_P(OrvelExe, OnTheSimulatedDllsDoesWhatTheHostToolDoes) {
    ExpectSameAsHost("--dll-dir " + Quote(kWin32Dir + "/sim"));
}

TEST_P(OrvelExe, BesideTheShippedDllMakesTheHostToolsRequests) {
    ExpectSameAsHost("");
}

const std::string kSelftest = "--base 0x300 selftest --yes";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OrvelExe,
    testing::Values(ToolRun{"Selftest", kSelftest, ""},
                    ToolRun{"SelftestLoopbackJson", "--json " + kSelftest + " --loopback", ""},
                    ToolRun{"RelaySwitched", "--base 0x300 relay 7 on", ""},
                    ToolRun{"RelaysSet", "--base 0x300 relays 8000000000A5", ""},
                    ToolRun{"DacReadBack", "--base 0x300 --json dac 1", ""},
                    ToolRun{"ReadingsCounted", "--base 0x300 read 2 --count 3", ""},
                    ToolRun{"CounterReset", "--board 2 --base 0x320 counter 3 reset", ""},
                    ToolRun{"SimRelayStuck", "--base 0x300 --json sim stick 7 closed", ""},
                    ToolRun{"BaseFromEnvironment", "status", "ORVEL_BASE=0x340"},
                    ToolRun{"BaseFromConfigFile", "--board 3 --json status", "ORVEL_CONFIG=" + ConfigFile()},
                    ToolRun{"MissingConfigFile", "status", "ORVEL_CONFIG=" + ConfigFile() + ".missing"},
                    ToolRun{"NotPlaced", "status", ""},
                    ToolRun{"UnknownCommand", "bogus", ""},
                    ToolRun{"BadBase", "--base zz status", ""},
                    ToolRun{"BoardOutOfRange", "--board 16 status", ""}),
    [](const testing::TestParamInfo<ToolRun>& info) { return std::string(info.param.name); });

// Explorer's view of the DLL found: the simulation says so in its description.
TEST(OrvelExeInfo, NamesTheDllItFoundFromItsVersionResource) {
    ASSERT_TRUE(std::filesystem::exists(kOrvelExe));
    const Outcome simulated = WinRun(kOrvelExe, "--dll-dir " + Quote(kWin32Dir + "/sim"), kIsolated, "--json info");
    EXPECT_EQ(simulated.exitCode, 0) << simulated.err;
    EXPECT_NE(simulated.out.find("/sim/orvel.dll\",\"version\":\"" ORVEL_VERSION_STRING ".0\","
                                 "\"description\":\"orvel I/O board library (simulated board)\"}"),
              std::string::npos)
        << simulated.out;
    const Outcome shipped = WinRun(kOrvelExe, "", kIsolated, "--json info");
    EXPECT_EQ(shipped.exitCode, 0) << shipped.err;
    EXPECT_NE(shipped.out.find("/win32/orvel.dll\",\"version\":\"" ORVEL_VERSION_STRING ".0\","
                               "\"description\":\"orvel I/O board library\"}"),
              std::string::npos)
        << shipped.out;
}

// A board stuck by a host process, then checked by the Windows tool on the
// shipped DLL in the emulator, whose driver stand-in is the same shared board.
TEST(OrvelExeShared, SelftestSeesARelayAnotherProcessStuck) {
    ASSERT_TRUE(std::filesystem::exists(kOrvelExe));
    const std::string name = "orvel-tool-test-" + std::to_string(getpid());
    const std::string shared = "-u ORVEL_BASE -u ORVEL_CONFIG ORVEL_SIM_SHARED=" + name;
    const Outcome stick = RunCommand(std::string(ORVEL_HOST_TOOL) + " --base 0x300 sim stick 7 closed", shared);
    ASSERT_EQ(stick.exitCode, 0) << stick.err;
    const Outcome check = WinRun(kOrvelExe, "", shared, kSelftest);
    EXPECT_EQ(check.exitCode, 1) << check.err;
    EXPECT_NE(check.out.find("relays 0..7              FAIL  relay 7 stays closed"), std::string::npos) << check.out;
    const Outcome alone = WinRun(kOrvelExe, "", kIsolated, kSelftest);
    EXPECT_EQ(alone.exitCode, 0) << "without the name, a board of its own: " << alone.out;
    shm_unlink(("/orvel-sim-" + name).c_str());
}

}  // namespace
}  // namespace orvel::winrun
