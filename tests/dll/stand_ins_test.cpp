// Stand-ins called directly, with their arguments on the emulated stack the
// way the DLL's code leaves them: what reaches the driver and what comes back
// into the DLL's memory.
#include <array>
#include <cstring>

#include "driver_records.h"
#include "emu_error.h"
#include "guest_layout.h"
#include "sim_driver.h"
#include "stand_in_fixture.h"

namespace orvel::dlltest {
namespace {

// Register a board, read a scripted port, unregister, close: the driver
// answers into the DLL's records, and each step reaches it once.
TEST_F(StandIns, DriverRequestsAnswerTheRecordInPlace) {
    // The driver is shared emulator state reached through TheDriver. This test expects its call
    // log to hold only this test's calls.
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    // Port 0x305 is scripted to answer 0xA5 to the read below.
    driver.ScriptPort(0x305, {0xA5});
    const std::uint32_t h = OpenDriver();
    ASSERT_NE(h, orvel::sim::kInvalidHandle);

    orvel::CardRecord card{};
    card.itemCount = 1;
    card.items[0] = {orvel::ItemIo, 1, 0x300, 32, {}};
    const std::uint32_t cardAt = Put(card), returned = Put(std::uint32_t{0xDEAD});
    // The arguments are handle, control code, input buffer and size, no output buffer, the
    // bytes-returned pointer, and no overlapped structure. The record is answered in place, so the
    // driver's card handle appears at cardAt.
    EXPECT_EQ(Kernel32("DeviceIoControl", {h, orvel::IoctlCardRegister, cardAt, sizeof card, 0, 0, returned, 0}), 1u);
    EXPECT_NE(Get<orvel::CardRecord>(cardAt).cardHandle, 0u);
    EXPECT_EQ(Get<std::uint32_t>(returned), sizeof card);

    orvel::TransferRecord read{};
    read.command = orvel::ReadPortByte;
    read.port = 0x305;
    const std::uint32_t readAt = Put(read);
    EXPECT_EQ(Kernel32("DeviceIoControl", {h, orvel::IoctlTransfer, readAt, sizeof read, 0, 0, returned, 0}), 1u);
    // The scripted byte comes back in the data field of the same record.
    EXPECT_EQ(Get<orvel::TransferRecord>(readAt).data, 0xA5u);

    EXPECT_EQ(Kernel32("DeviceIoControl", {h, orvel::IoctlCardUnregister, cardAt, sizeof card, 0, 0, returned, 0}), 1u);
    EXPECT_EQ(Kernel32("CloseHandle", {h}), 1u);

    using K = orvel::sim::Call::Kind;
    // Each DeviceIoControl reaches the driver as one request carrying its code, between one open
    // and one close. The open and close carry code 0.
    const std::vector<std::pair<K, std::uint32_t>> expected = {
        {K::Open, 0}, {K::Request, orvel::IoctlCardRegister}, {K::Request, orvel::IoctlTransfer},
        {K::Request, orvel::IoctlCardUnregister}, {K::Close, 0}};
    std::vector<std::pair<K, std::uint32_t>> actual;
    for (const auto& call : driver.Calls()) {
        actual.emplace_back(call.kind, call.code);
        EXPECT_TRUE(call.ok) << call.line;
        EXPECT_EQ(call.handle, h) << call.line;
    }
    EXPECT_EQ(actual, expected);
    // After CloseHandle, no driver handle is left open.
    EXPECT_EQ(driver.OpenHandleCount(), 0);
}

TEST_F(StandIns, DeviceIoControlPassesOverlappedAndOutputBufferThrough) {
    const std::uint32_t h = OpenDriver();
    orvel::TransferRecord write{};
    write.command = orvel::WritePortByte;
    write.port = 0x300;
    write.data = 0x42;
    const std::uint32_t at = Put(write), overlapped = Put(std::array<std::uint32_t, 5>{});
    // The output buffer is the input record itself with its size, the bytes-returned pointer is
    // null, and a zeroed 20-byte overlapped structure is passed. The driver's transcript line must
    // show both.
    Kernel32("DeviceIoControl", {h, orvel::IoctlTransfer, at, sizeof write, at, sizeof write, 0, overlapped});
    const std::string line = orvel::sim::TheDriver().Calls().back().line;
    EXPECT_NE(line.find("out=24"), std::string::npos) << line;
    EXPECT_NE(line.find("overlapped"), std::string::npos) << line;
}

TEST_F(StandIns, AbsentDriverFailsTheOpenWithFileNotFound) {
    // With the driver absent, the open fails with the invalid handle and the process's last error
    // is 2.
    orvel::sim::TheDriver().SetPresent(false);
    EXPECT_EQ(OpenDriver(), orvel::sim::kInvalidHandle);
    EXPECT_EQ(process->LastError(), 2u);
}

// Handles of the stand-ins' own objects never reach the driver.
TEST_F(StandIns, OwnHandlesStayAwayFromTheDriver) {
    // Initial count 1 and maximum 1: the first wait takes the count, and a second wait with
    // timeout 0 times out.
    const std::uint32_t semaphore = Kernel32("CreateSemaphoreW", {0, 1, 1, 0});
    EXPECT_EQ(Kernel32("WaitForSingleObject", {semaphore, 0}), 0u);
    EXPECT_EQ(Kernel32("WaitForSingleObject", {semaphore, 0}), 0x102u) << "taken: times out";
    EXPECT_EQ(Kernel32("ReleaseSemaphore", {semaphore, 1, 0}), 1u);
    EXPECT_EQ(Kernel32("CloseHandle", {semaphore}), 1u);
    const std::uint32_t h = OpenDriver();
    // Waiting on the driver's handle fails with all ones, and the driver's log shows only the
    // open.
    EXPECT_EQ(Kernel32("WaitForSingleObject", {h, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(orvel::sim::TheDriver().Calls().size(), 1u) << orvel::sim::TheDriver().TranscriptText();
}

// _initterm must really call every entry of the table, skipping nulls, and
// those calls may themselves trap into stand-ins (nested emulation).
TEST_F(StandIns, InittermCallsEveryEntry) {
    const std::uint32_t tick = process->TrapFor(*orvel::emu::FindStandIn("KERNEL32.dll", "GetTickCount"));
    // Three 4-byte entries with a null in the middle. The end pointer table + 12 is one past the
    // last entry.
    const std::uint32_t table = Put(std::array<std::uint32_t, 3>{tick, 0, tick});
    const std::uint32_t before = process->standIns().tickCount;
    Invoke("msvcrt.dll", "_initterm", {table, table + 12});
    // Each GetTickCount call advances the count by 16, so two calls give 32, which also shows the
    // null entry was skipped.
    EXPECT_EQ(process->standIns().tickCount - before, 2u * 16u);
}

TEST_F(StandIns, VirtualProtectChangesWhatVirtualQueryReports) {
    const std::uint32_t textPage = process->Base() + 0x1000;  // first section: code
    // VirtualQuery fills a 28-byte record of seven words. Words 1, 5 and 6 hold the allocation
    // base, protection and type.
    const std::uint32_t info = process->heap().Allocate(28, true), old = Put(std::uint32_t{0});
    ASSERT_EQ(Kernel32("VirtualQuery", {textPage, info, 28}), 28u);
    auto mbi = Get<std::array<std::uint32_t, 7>>(info);
    EXPECT_EQ(mbi[1], process->Base()) << "allocation base";
    EXPECT_EQ(mbi[5], 0x20u) << "PAGE_EXECUTE_READ";
    EXPECT_EQ(mbi[6], 0x1000000u) << "MEM_IMAGE";

    // Protection 0x40 is set on 4 bytes of the page. The old value comes back through old, and the
    // next query reports the new one.
    ASSERT_EQ(Kernel32("VirtualProtect", {textPage, 4, 0x40, old}), 1u);
    EXPECT_EQ(Get<std::uint32_t>(old), 0x20u);
    Kernel32("VirtualQuery", {textPage, info, 28});
    EXPECT_EQ((Get<std::array<std::uint32_t, 7>>(info)[5]), 0x40u);
}

// What the simulated driver's Windows DLL keeps its state in: a section of
// memory, a mutex, and a look at whether the lock's holder still runs.
TEST_F(StandIns, SectionMutexAndProcessServeTheOneProcess) {
    constexpr std::uint32_t kNoFile = 0xFFFFFFFF, kPageReadWrite = 4, kAllAccess = 0xF001F, kInfinite = 0xFFFFFFFF;
    // An all-ones file handle asks for a section with no file behind it. The 64-byte size goes in
    // the low word.
    const std::uint32_t section = Kernel32("CreateFileMappingA", {kNoFile, 0, kPageReadWrite, 0, 64, 0});
    ASSERT_NE(section, 0u);
    const std::uint32_t view = Kernel32("MapViewOfFile", {section, kAllAccess, 0, 0, 0});
    ASSERT_NE(view, 0u);
    EXPECT_EQ((Get<std::array<std::uint8_t, 64>>(view)), (std::array<std::uint8_t, 64>{})) << "a fresh section is zeroed";
    // A second view at offset 16 returns the first view's address plus 16.
    EXPECT_EQ(Kernel32("MapViewOfFile", {section, kAllAccess, 0, 16, 0}), view + 16) << "one view of one section";
    // A real file handle is refused, and so is a zero size.
    EXPECT_EQ(Kernel32("CreateFileMappingA", {0x10, 0, kPageReadWrite, 0, 64, 0}), 0u) << "no files in here";
    EXPECT_EQ(Kernel32("CreateFileMappingA", {kNoFile, 0, kPageReadWrite, 0, 0, 0}), 0u) << "a section has a size";

    // The mutex is created without an owner, so the first release fails.
    const std::uint32_t mutex = Kernel32("CreateMutexA", {0, 0, 0});
    EXPECT_EQ(Kernel32("ReleaseMutex", {mutex}), 0u) << "not held yet";
    // The mutex counts recursive acquisitions: two waits need two releases, and a third release
    // fails with last error 288.
    EXPECT_EQ(Kernel32("WaitForSingleObject", {mutex, kInfinite}), 0u);
    EXPECT_EQ(Kernel32("WaitForSingleObject", {mutex, kInfinite}), 0u) << "held again by the same thread";
    EXPECT_EQ(Kernel32("ReleaseMutex", {mutex}), 1u);
    EXPECT_EQ(Kernel32("ReleaseMutex", {mutex}), 1u);
    EXPECT_EQ(Kernel32("ReleaseMutex", {mutex}), 0u);
    EXPECT_EQ(Kernel32("GetLastError", {}), 288u);  // not the owner

    // Only the emulated process's own id opens; kProcessId + 4 names no process.
    const std::uint32_t self = Kernel32("OpenProcess", {0x100000, 0, orvel::emu::layout::kProcessId});
    ASSERT_NE(self, 0u);
    // A wait with timeout 0 on a running process times out.
    EXPECT_EQ(Kernel32("WaitForSingleObject", {self, 0}), 0x102u) << "this process is still running";
    EXPECT_EQ(Kernel32("OpenProcess", {0x100000, 0, orvel::emu::layout::kProcessId + 4}), 0u) << "no other process";

    for (std::uint32_t handle : {section, mutex, self}) EXPECT_EQ(Kernel32("CloseHandle", {handle}), 1u);
    EXPECT_TRUE(orvel::sim::TheDriver().Calls().empty()) << "none of it reaches the driver";
}

TEST_F(StandIns, FreeingWhatWasNotAllocatedIsAFault) {
    // The block from malloc is freed once normally. Freeing it again, or freeing the image base
    // that malloc never returned, raises GuestFault out of Invoke.
    const std::uint32_t block = Invoke("msvcrt.dll", "malloc", {16});
    Invoke("msvcrt.dll", "free", {block});
    EXPECT_THROW(Invoke("msvcrt.dll", "free", {block}), orvel::emu::GuestFault);
    EXPECT_THROW(Invoke("msvcrt.dll", "free", {process->Base()}), orvel::emu::GuestFault);
}

// What the DLL prints (the runtime's last words before abort()) must come out
// readable in the fault message, so the formatting must be right.
TEST_F(StandIns, FprintfFormatsFromTheDllsMemory) {
    struct Case {
        const char* format;
        std::vector<std::uint32_t> args;  // a string argument is the placeholder 0x5
        const char* printed;
    };
    // A 64-bit argument takes two words, low first. The words 0x89ABCDEF and 0x01234567 print as
    // 123456789abcdef, and two all-ones words read by %lld give -1.
    const Case cases[] = {
        {"%d|%i|%u", {std::uint32_t(-5), 7, 0xFFFFFFFF}, "-5|7|4294967295"},
        {"%04x|%X|%-4d|", {0xAB, 0xBEEF, 3}, "00ab|BEEF|3   |"},
        {"%s=%c%%", {5, 'z'}, "name=z%"},
        {"%.3s|%5s", {5, 5}, "nam| name"},
        {"%I64x %lld", {0x89ABCDEF, 0x01234567, 0xFFFFFFFF, 0xFFFFFFFF}, "123456789abcdef -1"},
    };
    const std::uint32_t name = Put(std::array<char, 5>{'n', 'a', 'm', 'e', 0});
    const std::uint32_t stderrFile = orvel::emu::FindStandIn("msvcrt.dll", "_iob")->function(*process, {*process, 0}) + 64;
    for (const Case& c : cases) {
        // Output is cleared for each case, so each comparison sees only that call's text.
        process->ClearConsoleOutput();
        // The format string goes into a fresh zeroed 64-byte buffer and is passed after the
        // stream.
        std::vector<std::uint32_t> args = {stderrFile, process->heap().Allocate(64, true)};
        process->cpu().Write(args[1], c.format, std::strlen(c.format) + 1);
        for (std::uint32_t a : c.args) args.push_back(a == 5 ? name : a);
        Invoke("msvcrt.dll", "fprintf", args);
        EXPECT_EQ(process->ConsoleOutput(), c.printed) << c.format;
    }
}

}  // namespace
}  // namespace orvel::dlltest
