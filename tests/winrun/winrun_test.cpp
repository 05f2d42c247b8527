// Windows programs run in the emulator by orvel_winrun, each compared with
// the same program built for the host:
// - the demo, built with MinGW (through liborvel.dll.a) and with clang and
//   lld-link (through orvel.lib), beside the shipped orvel.dll: the driver
//   requests, in order, and the output are the host demo's;
// - the same two on the simulated DLLs (--dll-dir .../sim): the output is
//   the host demo's (line ends aside);
// - the SDK's caller, linked through each import library, calls all nineteen
//   functions by their decorated names and checks each result: it must pass
//   and make the host caller's requests, so every binding reaches its export;
// - a probe: arguments, environment, both output streams, exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_program.h"

namespace orvel::winrun {
namespace {

const std::string kWin32Dir = ORVEL_WIN32_DIR;

struct WindowsProgram {
    const char* name;
    std::string path;
};

void PrintTo(const WindowsProgram& p, std::ostream* out) { *out << p.name << " " << p.path; }

std::string ProgramName(const testing::TestParamInfo<WindowsProgram>& info) { return info.param.name; }

class WindowsDemo : public testing::TestWithParam<WindowsProgram> {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(GetParam().path))
            << GetParam().path << " is missing: cmake --preset win32 && cmake --build --preset win32";
    }
};

TEST_P(WindowsDemo, BesideTheShippedDllMakesTheHostDemosRequestsAndOutput) {
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(GetParam().path).parent_path() / "orvel.dll"));
    const Outcome host = RunCommand(ORVEL_HOST_DEMO, "ORVEL_SIM_TRACE=1");
    const Outcome windows = WinRun(GetParam().path, "", "ORVEL_SIM_TRACE=1");
    ASSERT_EQ(windows.exitCode, host.exitCode) << windows.err;
    const auto expected = DriverLines(host);
    ASSERT_GT(expected.size(), 100u) << "the host demo's trace was not seen";
    EXPECT_EQ(DriverLines(windows), expected);

    const Outcome hostQuiet = RunCommand(ORVEL_HOST_DEMO), windowsQuiet = WinRun(GetParam().path);
    EXPECT_EQ(WithoutCarriageReturns(windowsQuiet.out), hostQuiet.out);
    EXPECT_EQ(windowsQuiet.err, "");
}

TEST_P(WindowsDemo, OnTheSimulatedDllsPrintsWhatTheHostDemoPrints) {
    const char* fromEnvironment = std::getenv("ORVEL_WIN32_SIM_DIR");
    const std::string sim = fromEnvironment && *fromEnvironment ? fromEnvironment : kWin32Dir + "/sim";
    if (!std::filesystem::exists(sim + "/orvel.dll") || !std::filesystem::exists(sim + "/orvel_simdriver.dll"))
        GTEST_SKIP() << "no simulated DLLs in " << sim
                     << " (the win32 build makes them; ORVEL_WIN32_SIM_DIR names another folder)";
    const Outcome host = RunCommand(ORVEL_HOST_DEMO);
    const Outcome windows = WinRun(GetParam().path, "--dll-dir " + Quote(sim));
    EXPECT_EQ(windows.exitCode, host.exitCode) << windows.err;
    EXPECT_EQ(WithoutCarriageReturns(windows.out), host.out) << windows.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsDemo,
                         testing::Values(WindowsProgram{"MinGW", kWin32Dir + "/orvel_demo.exe"},
                                         WindowsProgram{"ClangLldLink", kWin32Dir + "/msvc/orvel_demo.exe"}),
                         ProgramName);

// The SDK's caller exits with the number of the first check that failed.
class SdkCaller : public testing::TestWithParam<WindowsProgram> {};

TEST_P(SdkCaller, CallsAllNineteenThroughTheDecoratedNames) {
    if (!std::filesystem::exists(GetParam().path))
        GTEST_SKIP() << GetParam().path << " was not built (the SDK tests build it; not in a sanitizer build)";
    const Outcome host = RunCommand(ORVEL_HOST_CALLER, "ORVEL_SIM_TRACE=1");
    ASSERT_EQ(host.exitCode, 0);
    const Outcome windows = WinRun(GetParam().path, "", "ORVEL_SIM_TRACE=1");
    EXPECT_EQ(windows.exitCode, 0) << "check " << windows.exitCode << " failed\n" << windows.err;
    EXPECT_EQ(DriverLines(windows), DriverLines(host));
}

INSTANTIATE_TEST_SUITE_P(
    ImportLibraries, SdkCaller,
    testing::Values(WindowsProgram{"MinGW", std::string(ORVEL_SDK_DIR) + "/consumer-mingw/orvel_caller.exe"},
                    WindowsProgram{"ClangLldLink", std::string(ORVEL_SDK_DIR) + "/consumer-clang-msvc/orvel_caller.exe"}),
    ProgramName);

TEST(WinRun, PassesArgumentsAndEnvironmentKeepsStreamsApartAndReturnsTheExitCode) {
    const std::string probe = kWin32Dir + "/tests/winrun/orvel_winrun_probe.exe";
    ASSERT_TRUE(std::filesystem::exists(probe)) << probe << " is missing: cmake --build --preset win32";
    const Outcome run = WinRun(probe, "", "ORVEL_PROBE=hello", "7 'two words' ''");
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(WithoutCarriageReturns(run.out), "argv[1]=7\nargv[2]=two words\nargv[3]=\nORVEL_PROBE=hello\n");
    EXPECT_EQ(WithoutCarriageReturns(run.err), "to standard error\n");

    const Outcome unset = WinRun(probe, "", "-u ORVEL_PROBE");
    EXPECT_EQ(unset.exitCode, 0);
    EXPECT_EQ(WithoutCarriageReturns(unset.out), "ORVEL_PROBE=(unset)\n");
}

TEST(WinRun, SaysOnOneLineWhyAProgramCannotRun) {
    const std::string demo = kWin32Dir + "/orvel_demo.exe";
    const std::string empty = testing::TempDir() + "orvel_winrun_empty." + std::to_string(getpid());
    std::filesystem::create_directories(empty);
    const std::string copy = empty + "/orvel_demo.exe";
    std::filesystem::copy_file(demo, copy, std::filesystem::copy_options::overwrite_existing);
    const Outcome alone = WinRun(copy);  // no orvel.dll beside it, none given
    EXPECT_EQ(alone.exitCode, 125);
    EXPECT_EQ(alone.out, "");
    EXPECT_NE(alone.err.find("no stand-in for orvel.dll!"), std::string::npos) << alone.err;
    EXPECT_NE(alone.err.find("orvel.dll is neither found nor stood in for"), std::string::npos) << alone.err;
    EXPECT_EQ(std::count(alone.err.begin(), alone.err.end(), '\n'), 1) << alone.err;

    const Outcome notAProgram = WinRun(kWin32Dir + "/orvel.dll");
    EXPECT_EQ(notAProgram.exitCode, 125);
    EXPECT_NE(notAProgram.err.find("not a PE32 i386 program"), std::string::npos) << notAProgram.err;
}

}  // namespace
}  // namespace orvel::winrun
