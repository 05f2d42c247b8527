// Runs the orvel tool as a person would, one process per command line, on
// the simulated board, and compares what it printed and the driver requests
// it made (ORVEL_SIM_TRACE=1) with the cases in cases/.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli_case.h"

// The process environment, copied into each tool run by RunTool.
extern char** environ;

namespace {

using orvel::cli::test::Output;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Runs the tool once, with standard input from /dev/null and standard output and error sent to
// files in dir, then reads those files back through SplitOutput. A failed spawn gives a default
// Output, whose exit code is -1.
Output RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& dir) {
    // argv[0] is the tool's path, followed by the case's arguments; argStore owns the strings that
    // argv points into.
    std::vector<std::string> argStore{ORVEL_TOOL};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ORVEL_", 6) != 0) envStore.push_back(*e);
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Standard input is never a terminal for the tool.
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, ORVEL_TOOL, &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return Output{};
    int status = 0;
    waitpid(pid, &status, 0);
    return orvel::cli::test::SplitOutput(Lines(outPath), Lines(errPath),
                                         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// The shared simulated boards outlive their processes (the object
// /orvel-sim-NAME); a test removes its own.
void RemoveSharedBoards(const std::string& name) { shm_unlink(("/orvel-sim-" + name).c_str()); }

// Whether this simulated driver shares its boards between processes: asked
// of a copy loaded here with a name of the test's own.
bool SharedBoardsAvailable() {
    // Probed once per test process; later calls return the cached answer.
    static const bool shared = [] {
        const std::string name = "orvel-cli-probe-" + std::to_string(getpid());
        setenv("ORVEL_SIM_SHARED", name.c_str(), 1);
        // RTLD_LOCAL keeps this copy's symbols out of the process's global symbol lookup.
        void* sim = dlopen(ORVEL_SIMDRIVER, RTLD_NOW | RTLD_LOCAL);
        auto probe = sim ? reinterpret_cast<int32_t (*)()>(dlsym(sim, "orvel_sim_shared")) : nullptr;
        // Sharing counts only when the probe function exists and returns 1.
        const bool yes = probe && probe() == 1;
        if (sim) dlclose(sim);
        unsetenv("ORVEL_SIM_SHARED");
        // The shared object under the probe's name is removed whatever the answer was.
        RemoveSharedBoards(name);
        return yes;
    }();
    return shared;
}

class CliCase : public testing::TestWithParam<orvel::cli::test::Case> {};

TEST_P(CliCase, PrintsAndRequestsExactly) {
    const orvel::cli::test::Case& c = GetParam();
    if (c.shared && !SharedBoardsAvailable()) GTEST_SKIP() << "this simulated driver has no shared boards";
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char dirTemplate[] = "/tmp/orvel-cli-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string config = dir + "/orvel.ini";
    {
        std::ofstream file(config);
        // A case with no config: still gets an empty orvel.ini, so ORVEL_CONFIG always names a
        // file that exists.
        for (const auto& line : c.config.value_or(std::vector<std::string>{})) file << line << "\n";
    }
    std::vector<std::string> common{"ORVEL_SIM_TRACE=1", "ORVEL_CONFIG=" + config};
    // The process id and the case's line keep shared board names apart between test processes and
    // between cases.
    const std::string shared = "orvel-cli-test-" + std::to_string(getpid()) + "-" + std::to_string(c.line);
    if (c.shared) common.push_back("ORVEL_SIM_SHARED=" + shared);
    // All runs write the same stdout and stderr files in dir; each run's files overwrite the last.
    for (const auto& run : c.runs) {
        SCOPED_TRACE(c.file + ":" + std::to_string(run.line));
        std::vector<std::string> env = common;
        env.insert(env.end(), run.env.begin(), run.env.end());
        for (const auto& d : orvel::cli::test::Compare(run, RunTool(run.args, env, dir), config))
            EXPECT_EQ(d.expected, d.seen) << d.what;
    }
    // Removed only after the last run, so later runs of a shared case see the boards that earlier
    // runs changed.
    if (c.shared) RemoveSharedBoards(shared);
    std::remove((dir + "/stdout").c_str());
    std::remove((dir + "/stderr").c_str());
    std::remove(config.c_str());
    rmdir(dir.c_str());
}

std::string CaseName(const testing::TestParamInfo<orvel::cli::test::Case>& info) {
    return orvel::cli::test::CaseId(info.param);
}

// The cases are read when the test program starts, and a bad line throws there, before any test
// runs.
INSTANTIATE_TEST_SUITE_P(Orvel, CliCase, testing::ValuesIn(orvel::cli::test::ReadCaseFolder(ORVEL_CLI_CASES)), CaseName);

}  // namespace
