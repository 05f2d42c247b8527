// One simulated machine for several processes: with ORVEL_SIM_SHARED=<name>
// every process that names the same region sees the same boards, ranges and
// handles; without it each process has its own. The processes are this very
// program started again as a probe, the library loaded as an application
// loads it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "orvel.h"
#include "sim_control.h"
#include "sim_driver.h"
#include "state_region.h"

extern char** environ;

namespace {

// --- the probe: a program on the board, steered by its arguments ---------

// Each word an action, each result a line on standard output:
//   place BASE       SetBaseAdrs(0, BASE), then "faults N"
//   place-on B BASE  SetBaseAdrs(B, BASE), then "faults N" of board B
//   write VALUE      RelayGroupSet(0, 0, VALUE)
//   read             "read N": RelayGroupGet(0, 0)
//   chan RELAY       "chan N": RelayChanGet(0, RELAY), the relay's bit in its group
//   stick BASE RELAY CLOSED   orvel_sim_relay_stick(BASE, RELAY, CLOSED)
//   contacts BASE    "contacts N": relay group 0 of the simulated board at BASE
//   shared           "shared N": orvel_sim_shared()
//   first-open       "first-open hN": the handle board 0 opened at load
//   hold-lock        takes the driver's lock, says "holding", and waits to be killed
//   wait             says "waiting" and waits for standard input to close
int Probe(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        auto number = [&] { return static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0)); };
        if (word == "place") {
            SetBaseAdrs(0, number());
            std::printf("faults %d\n", FaultFlagsGet(0));
        } else if (word == "place-on") {
            const auto board = static_cast<std::int32_t>(number());
            SetBaseAdrs(board, number());
            std::printf("faults %d\n", FaultFlagsGet(board));
        } else if (word == "chan") {
            std::printf("chan 0x%X\n", RelayChanGet(0, number()));
        } else if (word == "stick") {
            const std::uint32_t base = number(), relay = number();
            orvel_sim_relay_stick(base, relay, static_cast<std::int32_t>(number()));
        } else if (word == "write") {
            RelayGroupSet(0, 0, static_cast<std::int32_t>(number()));
        } else if (word == "read") {
            std::printf("read 0x%X\n", RelayGroupGet(0, 0));
        } else if (word == "contacts") {
            const std::uint32_t base = number();
            std::printf("contacts 0x%X\n",
                        orvel::sim::TheDriver().OnBoard(base, [](orvel::sim::SimBoard& b) { return b.RelayGroup(0); }));
        } else if (word == "shared") {
            std::printf("shared %d\n", orvel_sim_shared());
        } else if (word == "first-open") {
            const std::string line = orvel::sim::TheDriver().Transcript().at(0);
            std::printf("first-open %s\n", line.substr(line.rfind(' ') + 1).c_str());
        } else if (word == "hold-lock") {
            orvel::sim::TheDriver().OnBoard(0, [](orvel::sim::SimBoard&) {
                std::printf("holding\n");
                std::fflush(stdout);
                for (;;) pause();
                return 0;
            });
        } else if (word == "wait") {
            std::printf("waiting\n");
            std::fflush(stdout);
            char c;
            while (read(0, &c, 1) > 0) {}
        } else {
            std::fprintf(stderr, "probe: unknown word %s\n", word.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}

std::string self;   // this program, to start probes

// --- the test's side: probes started and read ----------------------------

class ProbeProcess {
public:
    // `shared`: the value of ORVEL_SIM_SHARED, or empty for none.
    ProbeProcess(const std::string& shared, const std::vector<std::string>& words) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> args = {self, "--probe"};
        args.insert(args.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "ORVEL_SIM_SHARED=", 17) != 0) env.push_back(*e);
        if (!shared.empty()) env.push_back("ORVEL_SIM_SHARED=" + shared);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("cannot start the probe");
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~ProbeProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(input_);
        close(output_);
    }

    // The next line it prints, or "(timed out)" after a few seconds: a
    // probe stuck on a lock shows so instead of hanging the test.
    std::string Line() {
        std::string line;
        char c;
        while (true) {
            pollfd p{output_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return "(timed out)";
            if (read(output_, &c, 1) <= 0) return line.empty() ? "(ended)" : line;
            if (c == '\n') return line;
            line += c;
        }
    }
    std::vector<std::string> Lines(int n) {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i) lines.push_back(Line());
        return lines;
    }
    // Closes its standard input and waits for it to end; its exit status.
    int Finish() {
        close(input_);
        input_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
};

using Lines = std::vector<std::string>;

// Each test its own region, removed after it.
class SharedStateTest : public testing::Test {
protected:
    void SetUp() override { orvel::sim::StateRegion::Remove(name); }
    void TearDown() override { orvel::sim::StateRegion::Remove(name); }
    const std::string name = "test-" + std::to_string(getpid()) + "-" +
                             testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(SharedStateTest, ProcessesWithOneNameSeeOneBoard) {
    ProbeProcess writer(name, {"shared", "first-open", "place", "0x300", "write", "0xA5", "wait"});
    EXPECT_EQ(writer.Lines(4), (Lines{"shared 1", "first-open h1", "faults 0", "waiting"}));

    ProbeProcess reader(name, {"first-open", "contacts", "0x300"});
    EXPECT_EQ(reader.Lines(2), (Lines{"first-open h17", "contacts 0xA5"}))
        << "handles numbered after the writer's sixteen; the writer's relays on the one board";
    EXPECT_EQ(reader.Finish(), 0);

    EXPECT_EQ(writer.Finish(), 0);   // unloading releases its range
    ProbeProcess next(name, {"place", "0x300", "read"});
    EXPECT_EQ(next.Lines(2), (Lines{"faults 0", "read 0xA5"})) << "the board kept its relays";
    EXPECT_EQ(next.Finish(), 0);
}

// An application holds board 0 at 0x300; a tool in another window places its
// board 0 there too, as two programs drive one board through a real driver.
TEST_F(SharedStateTest, TwoProgramsPlaceOneBoardAtTheSameBase) {
    ProbeProcess application(name, {"place", "0x300", "write", "0xA5", "wait", "chan", "1", "read"});
    EXPECT_EQ(application.Lines(2), (Lines{"faults 0", "waiting"}));

    ProbeProcess tool(name, {"place", "0x300", "read", "stick", "0x300", "1", "1", "place", "0x310"});
    EXPECT_EQ(tool.Lines(3), (Lines{"faults 0", "read 0xA5", "faults 1"}))
        << "the same range is granted while the application holds it, the application's relays read "
           "back through it; 0x310 overlaps the application's range without being it: refused";
    EXPECT_EQ(tool.Finish(), 0);

    EXPECT_EQ(application.Finish(), 0);
    EXPECT_EQ(application.Lines(2), (Lines{"chan 0x2", "read 0xA7"}))
        << "the relay the tool stuck closed, read through the application's range, which the "
           "tool's moving away and unloading left in place";
}

// Two boards of one program still may not share ports: one would write into
// the other's, even where another program holds the very same range.
TEST_F(SharedStateTest, OneProgramsBoardsStillMayNotOverlap) {
    ProbeProcess application(name, {"place", "0x300", "wait"});
    EXPECT_EQ(application.Lines(2), (Lines{"faults 0", "waiting"}));
    ProbeProcess tool(name, {"place", "0x300", "place-on", "1", "0x300", "place-on", "2", "0x310",
                             "place-on", "3", "0x320"});
    EXPECT_EQ(tool.Lines(4), (Lines{"faults 0", "faults 1", "faults 1", "faults 0"}));
    EXPECT_EQ(tool.Finish(), 0);
    ProbeProcess alone(name, {"place-on", "4", "0x340", "place-on", "5", "0x340"});
    EXPECT_EQ(alone.Lines(2), (Lines{"faults 0", "faults 1"}));
    EXPECT_EQ(alone.Finish(), 0);
    EXPECT_EQ(application.Finish(), 0);
}

TEST_F(SharedStateTest, WithoutTheNameEachProcessHasItsOwnBoards) {
    ProbeProcess writer("", {"shared", "place", "0x300", "write", "0xA5", "wait"});
    EXPECT_EQ(writer.Lines(3), (Lines{"shared 0", "faults 0", "waiting"}));
    ProbeProcess other("", {"first-open", "place", "0x300", "read"});
    EXPECT_EQ(other.Lines(3), (Lines{"first-open h1", "faults 0", "read 0x0"}));
    ProbeProcess named(name, {"place", "0x300", "read"});
    EXPECT_EQ(named.Lines(2), (Lines{"faults 0", "read 0x0"})) << "another name, another machine";
    EXPECT_EQ(writer.Finish(), 0);
}

// A process killed inside the driver neither wedges the others nor keeps
// its ports: the lock is recovered, its handles closed at the next open.
TEST_F(SharedStateTest, AProcessKilledHoldingTheLockBlocksNoOne) {
    ProbeProcess holder(name, {"place", "0x300", "write", "0x3C", "hold-lock"});
    EXPECT_EQ(holder.Lines(2), (Lines{"faults 0", "holding"}));
    holder.Kill();
    ProbeProcess next(name, {"place", "0x300", "read"});
    EXPECT_EQ(next.Lines(2), (Lines{"faults 0", "read 0x3C"}))
        << "the dead process's range released, its board as it left it";
    EXPECT_EQ(next.Finish(), 0);
}

// A process that died while another was already running frees its ranges at
// that one's next registration, with no new open in between.
TEST_F(SharedStateTest, ADeadProcesssRangeIsFreeAtTheNextRegistration) {
    ProbeProcess holder(name, {"place", "0x300", "wait"});
    EXPECT_EQ(holder.Lines(2), (Lines{"faults 0", "waiting"}));
    ProbeProcess survivor(name, {"wait", "place", "0x310"});
    EXPECT_EQ(survivor.Line(), "waiting");
    holder.Kill();
    EXPECT_EQ(survivor.Finish(), 0);
    EXPECT_EQ(survivor.Line(), "faults 0") << "0x310 overlaps only the dead process's range";
}

}  // namespace

int main(int argc, char** argv) {
    self = argv[0];
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) return Probe(argc - 2, argv + 2);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
