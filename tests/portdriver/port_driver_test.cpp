// The port driver over a recording stand-in for the machine's ports: what
// it claims, writes and reads for each request, in order; which ranges it
// refuses and why; and that its lock files keep a second program off a
// board until the first lets go.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver_protocol.h"
#include "fake_ports.h"
#include "port_driver.h"
#include "port_locks.h"
#include "scratch_folder.h"

namespace orvel::ports {
namespace {

using Lines = std::vector<std::string>;
using sim::CardRecord;
using sim::Handle;
using sim::TransferRecord;

const char kListing[] =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0040-0043 : timer0\n"
    "  0060-0060 : keyboard\n"
    "  03f8-03ff : serial\n"
    "0d00-ffff : PCI Bus 0000:00\n";

CardRecord OneRange(std::uint32_t first, std::uint32_t length = 16) {
    CardRecord c{};
    c.itemCount = 1;
    c.items[0] = {sim::kItemIo, sim::kItemIoFlag, first, length, {}};
    return c;
}

// Whether another process could take the lock of `port` now (a child
// tries, so that this process's own locks do not answer for it).
bool FreeForAnotherProgram(const std::string& folder, std::uint32_t port) {
    const pid_t child = fork();
    if (child == 0) {
        PortLocks locks;
        std::string why;
        _exit(locks.Take(folder, port, 1, why) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PortDriverTest : public testing::Test {
protected:
    PortDriverTest() {
        std::ofstream(folder.File("ioports")) << kListing;
        settings.ioports = folder.File("ioports");
        settings.lockFolder = folder.File("run/lock/orvel");   // parents made as needed
    }
    PortDriver& Driver() {
        if (!driver) driver = std::make_unique<PortDriver>(test::Ports(machine), settings);
        return *driver;
    }
    Handle Open() { return Driver().Open(sim::kDevicePath, 0x80000000, 3, 3, 0x40000000); }
    std::uint32_t Register(Handle h, CardRecord& c) {
        Driver().Request(h, sim::kIoctlCardRegister, &c, sizeof c, nullptr, 0, false);
        return c.cardHandle;
    }
    bool Unregister(Handle h, CardRecord& c) {
        return Driver().Request(h, sim::kIoctlCardUnregister, &c, sizeof c, nullptr, 0, false);
    }
    bool Write(Handle h, std::uint32_t port, std::uint32_t byte) {
        TransferRecord t{sim::kWritePortByte, port, {}, byte};
        return Driver().Request(h, sim::kIoctlTransfer, &t, sizeof t, nullptr, 0, false);
    }
    std::uint32_t Read(Handle h, std::uint32_t port, bool* ok = nullptr) {
        TransferRecord t{sim::kReadPortByte, port, {}, 0};
        const bool served = Driver().Request(h, sim::kIoctlTransfer, &t, sizeof t, nullptr, 0, false);
        if (ok) *ok = served;
        return t.data;
    }

    orvel::test::ScratchFolder folder;
    PortDriverSettings settings;
    test::FakeMachine machine;
    std::unique_ptr<PortDriver> driver;
};

TEST_F(PortDriverTest, PlacedBoardClaimsMovesAndGivesBackItsPorts) {
    const Handle h = Open();
    ASSERT_NE(h, sim::kInvalidHandle);
    CardRecord c = OneRange(0x300);
    EXPECT_EQ(Register(h, c), 1u);
    EXPECT_TRUE(Write(h, 0x308, 0x5A));
    EXPECT_EQ(Read(h, 0x308), 0x5Au);
    EXPECT_EQ(Read(h, 0x30F), 0xFFu);
    EXPECT_TRUE(Unregister(h, c));
    EXPECT_TRUE(Driver().Close(h));
    // The right to the ports is tried once, on a port granted and given
    // straight back, never moved.
    EXPECT_EQ(machine.Take(), (Lines{
        "claim 0x80+1", "release 0x80+1",
        "claim 0x300+16", "out 0x308 0x5A", "in 0x308 -> 0x5A", "in 0x30F -> 0xFF",
        "release 0x300+16",
    }));
    const Lines transcript = Driver().Transcript();
    ASSERT_EQ(transcript.size(), 7u);
    EXPECT_EQ(transcript[2], "W h1 0x308 0x5A");
    EXPECT_EQ(transcript[3], "R h1 0x308 -> 0x5A");
    EXPECT_NE(transcript[1].find("card 1"), std::string::npos) << transcript[1];
}

TEST_F(PortDriverTest, TouchesNoPortOutsideItsHandlesRanges) {
    const Handle h = Open(), other = Open();
    CardRecord c = OneRange(0x300);
    ASSERT_EQ(Register(h, c), 1u);
    machine.Take();
    bool ok = true;
    EXPECT_FALSE(Write(h, 0x310, 1));         // just past the range
    EXPECT_FALSE(Write(h, 0x2FF, 1));         // just before it
    Read(h, 0x3F8, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(Write(other, 0x300, 1));     // another handle's range
    EXPECT_FALSE(Write(0x1234, 0x300, 1));    // a handle never opened
    TransferRecord odd{11, 0x300, {}, 0};     // a command it does not serve
    EXPECT_FALSE(Driver().Request(h, sim::kIoctlTransfer, &odd, sizeof odd, nullptr, 0, false));
    EXPECT_FALSE(Driver().Request(h, sim::kIoctlTransfer, &odd, 20, nullptr, 0, false));
    EXPECT_TRUE(Write(h, 0x30F, 1));
    EXPECT_EQ(machine.Take(), (Lines{"out 0x30F 0x01"}));
}

TEST_F(PortDriverTest, RefusesRangesItMayNotHave) {
    struct Case {
        const char* what;
        std::uint32_t first, length;
        const char* line;   // the registration's transcript outcome
    } cases[] = {
        {"a serial port's", 0x3F0, 16, "-> refused"},
        {"the keyboard's, at the range's first port", 0x60, 16, "-> refused"},
        {"the timer's, at the range's last port", 0x34, 16, "-> refused"},
        {"past port 0xFFFF", 0xFFF8, 16, "-> refused: "},
        {"no ports", 0x300, 0, "-> refused"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        driver.reset();
        machine.Take();
        const Handle h = Open();
        CardRecord c = OneRange(k.first, k.length);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Register(h, c), 0u);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(machine.Take(), (Lines{"claim 0x80+1", "release 0x80+1"}));
        EXPECT_NE(Driver().Transcript().back().find(k.line), std::string::npos) << Driver().Transcript().back();
    }
    // The refusal names the driver that has the ports.
    const Handle h = Open();
    CardRecord c = OneRange(0x3F0);
    testing::internal::CaptureStderr();
    Register(h, c);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ports 0x3F0-0x3FF refused: "), std::string::npos) << said;
    EXPECT_NE(said.find("lists 03f8-03ff for serial"), std::string::npos) << said;
}

TEST_F(PortDriverTest, RefusesEverythingWithoutTheListing) {
    settings.ioports = folder.File("no-such-listing");
    const Handle h = Open();
    CardRecord c = OneRange(0x300);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Register(h, c), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
}

// Without CAP_SYS_ADMIN the listing shows no addresses: only the locks guard.
TEST_F(PortDriverTest, GrantsOverAHiddenListingAndSaysSo) {
    std::ofstream(settings.ioports) << "0000-0000 : PCI Bus 0000:00\n  0000-0000 : serial\n";
    const Handle h = Open();
    CardRecord c = OneRange(0x3F8, 8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Register(h, c), 1u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("hides its addresses"), std::string::npos);
}

TEST_F(PortDriverTest, RefusesARangeAnotherProgramHolds) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Holds the last port of the board's range until told to end.
        PortLocks locks;
        std::string why;
        const char taken = locks.Take(settings.lockFolder, 0x30F, 1, why) ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        char end;
        (void)!read(done[0], &end, 1);
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');
    const Handle h = Open();
    CardRecord c = OneRange(0x300);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Register(h, c), 0u);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("another program holds port 030F"), std::string::npos) << said;
    // Nothing of the range stays held after the refusal.
    EXPECT_TRUE(FreeForAnotherProgram(settings.lockFolder, 0x300));
    EXPECT_EQ(machine.Take(), (Lines{"claim 0x80+1", "release 0x80+1"}));

    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    c = OneRange(0x300);
    EXPECT_EQ(Register(h, c), 1u);   // the child's lock went with it
}

// Lock files a program may read but not write (another user's, in a
// folder it may not write, as a service sees /run/lock read-only) still
// lock: flock needs no more than a file open for reading. The child runs
// as nobody where the test runs as root, whom no file mode stops.
TEST_F(PortDriverTest, TakesLockFilesItMayOnlyRead) {
    const std::string locks = folder.File("read-only");
    ASSERT_EQ(mkdir(locks.c_str(), 0755), 0);
    for (const std::uint32_t port : {0x300u, 0x301u}) {
        std::ofstream(PortLocks::File(locks, port));
        ASSERT_EQ(chmod(PortLocks::File(locks, port).c_str(), 0444), 0);
    }
    ASSERT_EQ(chmod(locks.c_str(), 0555), 0);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);   // mkdtemp's 0700 would keep nobody out
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        PortLocks held;
        std::string why;
        const bool taken = held.Take(locks, 0x300, 2, why);
        (void)!write(said[1], why.data(), why.size());
        _exit(taken ? 0 : 1);
    }
    close(said[1]);
    int status = 0;
    waitpid(child, &status, 0);
    chmod(locks.c_str(), 0755);   // for the folder's removal by a user who is not root
    char why[256] = {};
    (void)!read(said[0], why, sizeof why - 1);
    close(said[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << why;
}

TEST_F(PortDriverTest, RefusesOverlapsWithinTheProcess) {
    const Handle h = Open(), other = Open();
    CardRecord a = OneRange(0x300), b = OneRange(0x308), same = OneRange(0x300);
    ASSERT_EQ(Register(h, a), 1u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Register(other, b), 0u);
    EXPECT_EQ(Register(h, same), 0u);
    testing::internal::GetCapturedStderr();
    // A second driver in the process (another library copy) meets the locks.
    PortDriver second(test::Ports(machine), settings);
    const Handle h2 = second.Open(sim::kDevicePath, 0, 0, 0, 0);
    CardRecord again = OneRange(0x300);
    testing::internal::CaptureStderr();
    second.Request(h2, sim::kIoctlCardRegister, &again, sizeof again, nullptr, 0, false);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.cardHandle, 0u);
}

TEST_F(PortDriverTest, UnregisteringOrClosingGivesBackPortsAndLocks) {
    const Handle h = Open();
    CardRecord a = OneRange(0x300), b = OneRange(0x320, 8);
    ASSERT_EQ(Register(h, a), 1u);
    ASSERT_EQ(Register(h, b), 2u);
    EXPECT_FALSE(FreeForAnotherProgram(settings.lockFolder, 0x30F));
    machine.Take();

    CardRecord wrong = a;
    wrong.cardHandle = 7;
    EXPECT_FALSE(Unregister(h, wrong));
    EXPECT_TRUE(Unregister(h, a));
    EXPECT_FALSE(Unregister(h, a));   // once only
    EXPECT_TRUE(FreeForAnotherProgram(settings.lockFolder, 0x300));
    EXPECT_TRUE(FreeForAnotherProgram(settings.lockFolder, 0x30F));
    EXPECT_FALSE(FreeForAnotherProgram(settings.lockFolder, 0x320));
    EXPECT_FALSE(Write(h, 0x300, 1));

    EXPECT_TRUE(Driver().Close(h));   // takes its last range with it
    EXPECT_TRUE(FreeForAnotherProgram(settings.lockFolder, 0x327));
    EXPECT_FALSE(Driver().Close(h));
    EXPECT_EQ(machine.Take(), (Lines{"release 0x300+16", "release 0x320+8"}));
}

TEST_F(PortDriverTest, WithoutThePortRightTheDeviceDoesNotOpenAndSaysWhyOnce) {
    machine.mayReachPorts = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Open(), sim::kInvalidHandle);
    EXPECT_EQ(Open(), sim::kInvalidHandle);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("Operation not permitted"), std::string::npos) << said;
    EXPECT_NE(said.find("run it as root"), std::string::npos) << said;
    EXPECT_NE(said.find("setcap cap_sys_rawio+ep"), std::string::npos) << said;
    EXPECT_TRUE(machine.Take().empty());
}

TEST_F(PortDriverTest, OpensOnlyTheDriversDevice) {
    EXPECT_EQ(Driver().Open("\\\\.\\OTHER", 0, 0, 0, 0), sim::kInvalidHandle);
    EXPECT_EQ(Driver().Open(nullptr, 0, 0, 0, 0), sim::kInvalidHandle);
    EXPECT_NE(Open(), sim::kInvalidHandle);
}

}  // namespace
}  // namespace orvel::ports
