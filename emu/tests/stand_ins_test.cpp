// Stand-ins called directly, with their arguments on the emulated stack the
// way the DLL's code leaves them: what reaches the driver and what comes back
// into the DLL's memory; and that there is a stand-in for exactly what the
// DLL imports.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dll_files.h"
#include "driver_records.h"
#include "emu_error.h"
#include "guest_layout.h"
#include "msvcrt_data.h"
#include "pe_image.h"
#include "sim_driver.h"
#include "stand_ins.h"
#include "win32_process.h"

namespace orvel::dlltest {
namespace {

constexpr std::uint32_t kGenericRead = 0x80000000, kOpenExisting = 3;

// Calls the emulator's stand-ins as the DLL's code reaches them.
class StandIns : public DllTest {
protected:
    void SetUp() override {
        DllTest::SetUp();
        if (!HasFatalFailure()) process = std::make_unique<orvel::emu::Process>(DllPath());
    }

    // Calls the stand-in as the DLL's `call [import]` would reach it.
    std::uint32_t Invoke(const char* dll, const char* name, const std::vector<std::uint32_t>& args) {
        const orvel::emu::StandIn* s = orvel::emu::FindStandIn(dll, name);
        if (!s) throw std::runtime_error(std::string("no stand-in ") + name);
        std::uint32_t esp = process->cpu().Esp() - 0x200;
        process->cpu().Write32(esp, 0);  // return address
        for (std::size_t i = 0; i < args.size(); ++i) process->cpu().Write32(esp + 4 + 4 * std::uint32_t(i), args[i]);
        return s->function(*process, orvel::emu::StandInArgs(*process, esp));
    }
    std::uint32_t Kernel32(const char* name, const std::vector<std::uint32_t>& args) {
        return Invoke("KERNEL32.dll", name, args);
    }
    std::uint32_t Msvcrt(const char* name, const std::vector<std::uint32_t>& args) {
        return Invoke("msvcrt.dll", name, args);
    }
    template <typename T>
    std::uint32_t Put(const T& value) {
        std::uint32_t at = process->heap().Allocate(sizeof value, true);
        process->cpu().Write(at, &value, sizeof value);
        return at;
    }
    template <typename T>
    T Get(std::uint32_t at) {
        T value;
        process->cpu().Read(at, &value, sizeof value);
        return value;
    }
    std::uint32_t OpenDriver() {
        std::uint32_t path = process->heap().Allocate(sizeof orvel::sim::kDevicePath, true);
        process->cpu().Write(path, orvel::sim::kDevicePath, sizeof orvel::sim::kDevicePath);
        return Kernel32("CreateFileA", {path, kGenericRead, 3, 0, kOpenExisting, 0, 0});
    }

    std::unique_ptr<orvel::emu::Process> process;
};


// Register a board, read a scripted port, unregister, close: the driver
// answers into the DLL's records, and each step reaches it once.
TEST_F(StandIns, DriverRequestsAnswerTheRecordInPlace) {
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    driver.ScriptPort(0x305, {0xA5});
    const std::uint32_t h = OpenDriver();
    ASSERT_NE(h, orvel::sim::kInvalidHandle);

    orvel::CardRecord card{};
    card.itemCount = 1;
    card.items[0] = {orvel::ItemIo, 1, 0x300, 32, {}};
    const std::uint32_t cardAt = Put(card), returned = Put(std::uint32_t{0xDEAD});
    EXPECT_EQ(Kernel32("DeviceIoControl", {h, orvel::IoctlCardRegister, cardAt, sizeof card, 0, 0, returned, 0}), 1u);
    EXPECT_NE(Get<orvel::CardRecord>(cardAt).cardHandle, 0u);
    EXPECT_EQ(Get<std::uint32_t>(returned), sizeof card);

    orvel::TransferRecord read{};
    read.command = orvel::ReadPortByte;
    read.port = 0x305;
    const std::uint32_t readAt = Put(read);
    EXPECT_EQ(Kernel32("DeviceIoControl", {h, orvel::IoctlTransfer, readAt, sizeof read, 0, 0, returned, 0}), 1u);
    EXPECT_EQ(Get<orvel::TransferRecord>(readAt).data, 0xA5u);

    EXPECT_EQ(Kernel32("DeviceIoControl", {h, orvel::IoctlCardUnregister, cardAt, sizeof card, 0, 0, returned, 0}), 1u);
    EXPECT_EQ(Kernel32("CloseHandle", {h}), 1u);

    using K = orvel::sim::Call::Kind;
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
    EXPECT_EQ(driver.OpenHandleCount(), 0);
}

TEST_F(StandIns, DeviceIoControlPassesOverlappedAndOutputBufferThrough) {
    const std::uint32_t h = OpenDriver();
    orvel::TransferRecord write{};
    write.command = orvel::WritePortByte;
    write.port = 0x300;
    write.data = 0x42;
    const std::uint32_t at = Put(write), overlapped = Put(std::array<std::uint32_t, 5>{});
    Kernel32("DeviceIoControl", {h, orvel::IoctlTransfer, at, sizeof write, at, sizeof write, 0, overlapped});
    const std::string line = orvel::sim::TheDriver().Calls().back().line;
    EXPECT_NE(line.find("out=24"), std::string::npos) << line;
    EXPECT_NE(line.find("overlapped"), std::string::npos) << line;
}

TEST_F(StandIns, AbsentDriverFailsTheOpenWithFileNotFound) {
    orvel::sim::TheDriver().SetPresent(false);
    EXPECT_EQ(OpenDriver(), orvel::sim::kInvalidHandle);
    EXPECT_EQ(process->LastError(), 2u);
}

// _initterm must really call every entry of the table, skipping nulls, and
// an entry may itself be a stand-in (nested emulation). The guest function
// here counts its calls: inc dword [counter]; ret.
TEST_F(StandIns, InittermCallsEveryEntry) {
    constexpr std::uint32_t kCode = 0x00300000, kCounter = kCode + 0x100;  // free room below the host's module
    process->cpu().Map(kCode, orvel::emu::layout::kPage, 7);
    const std::uint8_t count[] = {0xFF, 0x05, kCounter & 0xFF, kCounter >> 8 & 0xFF, kCounter >> 16 & 0xFF, kCounter >> 24, 0xC3};
    process->cpu().Write(kCode, count, sizeof count);
    const std::uint32_t lastError = process->TrapFor(*orvel::emu::FindStandIn("KERNEL32.dll", "GetLastError"));
    const std::uint32_t table = Put(std::array<std::uint32_t, 4>{kCode, 0, lastError, kCode});
    Msvcrt("_initterm", {table, table + 16});
    EXPECT_EQ(process->cpu().Read32(kCounter), 2u);
}

TEST_F(StandIns, VirtualProtectChangesWhatVirtualQueryReports) {
    const std::uint32_t textPage = process->Base() + 0x1000;  // first section: code
    const std::uint32_t info = process->heap().Allocate(28, true), old = Put(std::uint32_t{0});
    ASSERT_EQ(Kernel32("VirtualQuery", {textPage, info, 28}), 28u);
    auto mbi = Get<std::array<std::uint32_t, 7>>(info);
    EXPECT_EQ(mbi[1], process->Base()) << "allocation base";
    EXPECT_EQ(mbi[5], 0x20u) << "PAGE_EXECUTE_READ";
    EXPECT_EQ(mbi[6], 0x1000000u) << "MEM_IMAGE";

    ASSERT_EQ(Kernel32("VirtualProtect", {textPage, 4, 0x40, old}), 1u);
    EXPECT_EQ(Get<std::uint32_t>(old), 0x20u);
    Kernel32("VirtualQuery", {textPage, info, 28});
    EXPECT_EQ((Get<std::array<std::uint32_t, 7>>(info)[5]), 0x40u);
}

TEST_F(StandIns, FreeingWhatWasNotAllocatedIsAFault) {
    const std::uint32_t block = Msvcrt("calloc", {4, 4});
    Msvcrt("free", {block});
    EXPECT_THROW(Msvcrt("free", {block}), orvel::emu::GuestFault);
    EXPECT_THROW(Msvcrt("free", {process->Base()}), orvel::emu::GuestFault);
}

// What the DLL prints (the runtime's last words before abort()) must come out
// readable in the fault message, so the formatting must be right.
TEST_F(StandIns, VfprintfFormatsFromTheDllsMemory) {
    struct Case {
        const char* format;
        std::vector<std::uint32_t> args;  // a string argument is the placeholder 0x5
        const char* printed;
    };
    const Case cases[] = {
        {"%d|%i|%u", {std::uint32_t(-5), 7, 0xFFFFFFFF}, "-5|7|4294967295"},
        {"%04x|%X|%-4d|", {0xAB, 0xBEEF, 3}, "00ab|BEEF|3   |"},
        {"%s=%c%%", {5, 'z'}, "name=z%"},
        {"%.3s|%5s", {5, 5}, "nam| name"},
        {"%I64x %lld", {0x89ABCDEF, 0x01234567, 0xFFFFFFFF, 0xFFFFFFFF}, "123456789abcdef -1"},
    };
    const std::uint32_t name = Put(std::array<char, 5>{'n', 'a', 'm', 'e', 0});
    const std::uint32_t stderrFile = orvel::emu::msvcrt::kIob + 2 * orvel::emu::msvcrt::kFileSize;
    for (const Case& c : cases) {
        process->ClearConsoleOutput();
        const std::uint32_t format = process->heap().Allocate(64, true);
        process->cpu().Write(format, c.format, std::strlen(c.format) + 1);
        const std::uint32_t list = process->heap().Allocate(4 * std::uint32_t(c.args.size()), true);  // the va_list
        for (std::size_t i = 0; i < c.args.size(); ++i)
            process->cpu().Write32(list + 4 * std::uint32_t(i), c.args[i] == 5 ? name : c.args[i]);
        EXPECT_EQ(Msvcrt("vfprintf", {stderrFile, format, list}), std::strlen(c.printed)) << c.format;
        EXPECT_EQ(process->ConsoleOutput(), c.printed) << c.format;
    }
    EXPECT_EQ(Msvcrt("vfprintf", {orvel::emu::msvcrt::kIob, Put(std::array<char, 2>{'x', 0}), 0}), 0xFFFFFFFFu)
        << "standard input is not written";
}

// A stand-in exists because the DLL imports the function: the tables of the
// system DLLs hold exactly the shipped DLL's imports (checked on the build
// tree's DLL; another build may import a little less).
TEST_F(DllTest, StandInsAreExactlyTheDllsSystemImports) {
    if (!IsBuildTreeDll()) GTEST_SKIP() << DllPath() << " is not this build tree's orvel.dll";
    std::set<std::string> imported, stoodIn;
    for (const auto& imp : orvel::emu::PeImage::Parse(dll).imports) imported.insert(imp.dll + "!" + imp.name);
    for (const auto* table : {&orvel::emu::Kernel32StandIns(), &orvel::emu::MsvcrtStandIns()})
        for (const auto& s : *table) stoodIn.insert(std::string(s.dll) + "!" + s.name);
    EXPECT_EQ(stoodIn, imported);
}

}  // namespace
}  // namespace orvel::dlltest
