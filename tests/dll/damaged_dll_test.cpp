// Copies of the DLL damaged on purpose: each fault must show, either as a
// LibraryFault from the runner or as a different driver transcript, or, for
// a damaged file, as the loader's refusal naming what is wrong. If one of
// these passes silently, the emulated test suite could miss the same fault
// in a real build.
#include <cstdio>
#include <functional>
#include <set>

#include "dll_files.h"
#include "emu_error.h"
#include "emulated_library.h"
#include "export_list.h"
#include "pe_image.h"
#include "sim_driver.h"
#include "win32_process.h"

#include <sys/wait.h>

namespace orvel::dlltest {
namespace {

using orvel::ExportInfo;
using orvel::kExports;
using orvel::conformance::LibraryFault;

// Gives each parameterized test the export's name as its suffix, so test names read as exports,
// not bytes.
std::string ExportName(const testing::TestParamInfo<ExportInfo>& info) { return info.param.name; }

// The LibraryFault message of calling `e` with `args`, or "" when none.
std::string FaultOfCall(orvel::conformance::Library& library, const ExportInfo& e, std::vector<std::uint32_t> args) {
    // Load stays outside the try, so a fault while attaching propagates and fails the test instead
    // of being returned as the call's fault.
    library.Load();
    try {
        library.Call(e, args);
    } catch (const LibraryFault& f) {
        // Returns before Unload, so a faulted process is never detached here.
        return f.what();
    }
    library.Unload();
    return "";
}

// --- a callee that removes the wrong number of bytes ---------------------------

class PatchedReturn : public DllTest, public testing::WithParamInterface<ExportInfo> {};

// For each export, the intact DLL is run once to find the instruction that returns, and that
// instruction's byte count is raised by four so the callee pops one slot too many. The runner must
// then name the export, the removed count and the imbalance. Example: two arguments give `ret 8`,
// patched to `ret 12`, so the fault must say "removed 12 bytes".
TEST_P(PatchedReturn, IsCaughtAsStackImbalance) {
    const ExportInfo& e = GetParam();
    const std::vector<std::uint32_t> args(std::size_t(e.argCount), 0);
    const std::uint32_t bytes = 4 * std::uint32_t(e.argCount);

    // Find the instruction that returns from the export: it ends the last
    // block of DLL code the call ran.
    orvel::emu::Process intact(DllPath());
    intact.Attach();
    intact.CallExport(e.name, args);
    // `ret imm16` is three bytes (0xC2 and a 16-bit count), so it starts three bytes before the
    // end of the last block.
    const std::uint32_t ret = intact.LastBlockEndRva() - 3;
    const std::size_t at = orvel::emu::PeImage::Parse(dll).RvaToOffset(ret);
    ASSERT_EQ(dll[at], 0xC2) << e.name << " did not return through `ret imm16` at RVA " << orvel::emu::Hex(ret);
    // The little-endian immediate must equal four bytes per argument.
    ASSERT_EQ(dll[at + 1] | dll[at + 2] << 8, int(bytes)) << e.name << " is not standard-call";

    Bytes damaged = dll;
    // Only the low byte is rewritten, which yields bytes + 4 while that sum stays below 256; the
    // high byte was checked above.
    damaged[at + 1] = std::uint8_t(bytes + 4);
    orvel::conformance::EmulatedLibrary library(WriteDamagedCopy(damaged, "ret"), false);
    const std::string fault = FaultOfCall(library, e, args);
    EXPECT_NE(fault.find(e.name), std::string::npos) << fault;
    EXPECT_NE(fault.find("removed " + std::to_string(bytes + 4) + " bytes"), std::string::npos) << fault;
    EXPECT_NE(fault.find("stack imbalance"), std::string::npos) << fault;
}

INSTANTIATE_TEST_SUITE_P(AllExports, PatchedReturn, testing::ValuesIn(kExports), ExportName);

// --- a caller whose export table has the wrong argument count -----------------

class WrongArgumentCount : public DllTest, public testing::WithParamInterface<ExportInfo> {};

// Declaring one argument too few or too many makes the caller push a different number of slots
// than the callee's `ret` removes. Both name and ordinal lookups must report it. Example: a
// two-argument export called with three arguments pushes 12 bytes, but the callee removes 8.
TEST_P(WrongArgumentCount, IsCaughtAsStackImbalance) {
    for (int delta : {-1, +1}) {
        for (bool byOrdinal : {false, true}) {
            // Copied fresh on each pass so the deltas never add up.
            ExportInfo wrong = GetParam();
            wrong.argCount += delta;
            SCOPED_TRACE(std::to_string(wrong.argCount) + " arguments" + (byOrdinal ? ", by ordinal" : ""));
            orvel::conformance::EmulatedLibrary library(DllPath(), byOrdinal);
            const std::string fault =
                FaultOfCall(library, wrong, std::vector<std::uint32_t>(std::size_t(wrong.argCount), 0));
            EXPECT_NE(fault.find(wrong.name), std::string::npos) << fault;
            EXPECT_NE(fault.find("stack imbalance"), std::string::npos) << fault;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllExports, WrongArgumentCount, testing::ValuesIn(kExports), ExportName);

// --- code that crashes or never returns --------------------------------------

struct Crash {
    const char* what;
    Bytes code;           // written over the start of StatusGet
    const char* message;  // part of the LibraryFault text
};

void PrintTo(const Crash& c, std::ostream* out) { *out << c.what; }

// Each entry overwrites the first bytes of StatusGet; `message` is the fragment its fault text
// must contain.
const Crash kCrashes[] = {
    {"null_read", {0x31, 0xC0, 0x8B, 0x00}, "read of unmapped memory at 0x0"},  // xor eax,eax; mov eax,[eax]
    {"breakpoint", {0xCC}, "int3"},
    {"undefined_instruction", {0x0F, 0x0B}, "invalid"},                        // ud2
    {"endless_loop", {0xEB, 0xFE}, "runaway"},                                 // jmp $
};

class CrashingExport : public DllTest, public testing::WithParamInterface<Crash> {};

TEST_P(CrashingExport, IsALibraryFaultNamingTheExport) {
    const orvel::emu::PeImage image = orvel::emu::PeImage::Parse(dll);
    const std::uint32_t rva = image.FindExport("StatusGet")->rva;
    const Bytes& code = GetParam().code;
    // A fixup at RVA f rewrites the four bytes f..f+3, so it overlaps the patch when f + 4 > rva
    // and f < rva + size; the loader would then alter the patched bytes.
    for (std::uint32_t fixup : image.relocations)
        ASSERT_FALSE(fixup + 4 > rva && fixup < rva + code.size()) << "a relocation would change the patch";
    Bytes damaged = dll;
    std::copy(code.begin(), code.end(), damaged.begin() + std::ptrdiff_t(image.RvaToOffset(rva)));

    orvel::conformance::EmulatedLibrary library(WriteDamagedCopy(damaged, GetParam().what), false);
    // StatusGet is called with its one argument, zero.
    const std::string fault = FaultOfCall(library, *orvel::FindExport("StatusGet"), {0});
    EXPECT_NE(fault.find(GetParam().message), std::string::npos) << fault;
    EXPECT_NE(fault.find("EIP 0x"), std::string::npos) << fault;
    EXPECT_NE(fault.find(", StatusGet"), std::string::npos) << fault;  // "RVA 0x..., StatusGet+0x1"
}

INSTANTIATE_TEST_SUITE_P(Patched, CrashingExport, testing::ValuesIn(kCrashes),
                         [](const testing::TestParamInfo<Crash>& info) { return std::string(info.param.what); });

// --- a wrong constant changes what reaches the driver --------------------------

TEST_F(DllTest, PatchedControlCodeChangesTheTranscript) {
    // The intact run gives the transcript that every patched run must differ from.
    orvel::conformance::EmulatedLibrary intact(DllPath(), false);
    const auto expected = RunCallSequence(intact, EveryRequestKindSequence());
    // RunCallSequence reset the driver, so Calls() holds only the intact run's requests; their
    // distinct control codes are the constants to damage.
    std::set<std::uint32_t> codes;
    for (const auto& call : orvel::sim::TheDriver().Calls())
        if (call.kind == orvel::sim::Call::Kind::Request) codes.insert(call.code);
    ASSERT_EQ(codes.size(), 3u) << "the call sequence should register, transfer and unregister";

    for (std::uint32_t code : codes) {
        SCOPED_TRACE("control code " + orvel::emu::Hex(code));
        const auto at = FindAll(dll, Le32(code));
        ASSERT_FALSE(at.empty()) << "the code is not a constant in the DLL";
        const std::uint32_t wrong = code + 4;  // the next function number of the device
        Bytes damaged = dll;
        // Every occurrence is replaced, so no copy of the correct code remains in the file.
        for (std::size_t offset : at) std::copy_n(Le32(wrong).begin(), 4, damaged.begin() + offset);

        orvel::conformance::EmulatedLibrary patched(WriteDamagedCopy(damaged, orvel::emu::Hex(code)), false);
        EXPECT_NE(RunCallSequence(patched, EveryRequestKindSequence()), expected);
        bool sentWrongCode = false;
        // The driver now records only the patched run, which must have sent the shifted code at
        // least once.
        for (const auto& call : orvel::sim::TheDriver().Calls()) sentWrongCode |= call.code == wrong;
        EXPECT_TRUE(sentWrongCode);
    }
}

TEST_F(DllTest, PatchedDevicePathChangesTheTranscript) {
    orvel::conformance::EmulatedLibrary intact(DllPath(), false);
    const auto expected = RunCallSequence(intact, EveryRequestKindSequence());

    const std::string device = orvel::sim::kDevicePath;
    // The pattern includes the terminating NUL, so only the whole path matches, not a prefix of a
    // longer string.
    const auto at = FindAll(dll, Bytes(device.begin(), device.end() + 1));
    ASSERT_FALSE(at.empty()) << device << " is not a string in the DLL";
    Bytes damaged = dll;
    // Each match gets its last character before the NUL replaced.
    for (std::size_t offset : at) damaged[offset + device.size() - 1] = 'X';  // ...\WINDRVX

    orvel::conformance::EmulatedLibrary patched(WriteDamagedCopy(damaged, "path"), false);
    EXPECT_NE(RunCallSequence(patched, EveryRequestKindSequence()), expected);
    int opens = 0;
    // With the path changed, every open must be refused by the simulated driver, and at least one
    // open must happen.
    for (const auto& call : orvel::sim::TheDriver().Calls()) {
        if (call.kind != orvel::sim::Call::Kind::Open) continue;
        ++opens;
        EXPECT_FALSE(call.ok) << call.line;
    }
    EXPECT_GT(opens, 0);
}

// --- damaged files: one clear line, a non-zero exit, never a crash -------------

// Where the fields of the intact DLL are in the file.
struct PeFields {
    // opt skips the 4-byte "PE\0\0" signature and the 20-byte file header to reach the optional
    // header.
    explicit PeFields(const Bytes& b) : image(orvel::emu::PeImage::Parse(b)), pe(PeHeader(b)), opt(pe + 24) {}
    // Data directory entries start 96 bytes into the 32-bit optional header and are 8 bytes each:
    // an RVA, then a size.
    std::size_t Directory(int i) const { return opt + 96 + 8 * std::size_t(i); }
    // Reads the directory's RVA and turns it into a file offset within the intact image.
    std::size_t DirectoryData(const Bytes& b, int i) const { return image.RvaToOffset(Get32(b, Directory(i))); }
    // The section table follows the optional header, whose size is the 16-bit field at pe + 20;
    // each section header is 40 bytes.
    std::size_t Section(const Bytes& b, int i) const { return opt + (b[pe + 20] | b[pe + 21] << 8) + 40 * std::size_t(i); }
    orvel::emu::PeImage image;
    std::size_t pe, opt;
};
// Standard data directory indices: export, import, base relocation, TLS.
constexpr int kExportDir = 0, kImportDir = 1, kRelocDir = 5, kTlsDir = 9;

struct DamagedFile {
    const char* what;
    std::function<void(Bytes&, const PeFields&)> damage;
    const char* message;  // part of the one line the loader ends with
};

void PrintTo(const DamagedFile& d, std::ostream* out) { *out << d.what; }

// Each entry damages one field of the file at an offset taken from the intact layout; `message` is
// the fragment the loader's single error line must contain.
const DamagedFile kDamagedFiles[] = {
    {"relocation_page_at_top", [](Bytes& b, const PeFields& f) { Put32(b, f.DirectoryData(b, kRelocDir), 0xFFFFF000); },
     "base relocation at RVA 0xfffff"},
    {"relocation_block_size_wraps",
     [](Bytes& b, const PeFields& f) { Put32(b, f.DirectoryData(b, kRelocDir) + 4, 0xFFFFFFF8); },
     "has size 0xfffffff8"},
    {"import_address_table_at_top",
     [](Bytes& b, const PeFields& f) { Put32(b, f.DirectoryData(b, kImportDir) + 16, 0xFFFFFFFC); },
     "import address table slot of KERNEL32.dll at RVA 0xfffffffc (0x4 bytes) lies outside the image"},
    {"import_name_without_file_data",
     [](Bytes& b, const PeFields& f) { Put32(b, f.DirectoryData(b, kImportDir) + 12, 0x7FFFFFFF); },
     "RVA 0x7fffffff has no file data"},
    {"export_table_at_top", [](Bytes& b, const PeFields& f) { Put32(b, f.DirectoryData(b, kExportDir) + 28, 0xFFFFFFFC); },
     "export address table at RVA 0xfffffffc"},
    {"tls_end_before_start",
     [](Bytes& b, const PeFields& f) {
         // Sets the TLS directory's end field 0x10 below its start field.
         const std::size_t tls = f.DirectoryData(b, kTlsDir);
         Put32(b, tls + 4, Get32(b, tls) - 0x10);
     },
     "TLS directory: the template's end"},
    {"tls_zero_fill_near_4GB", [](Bytes& b, const PeFields& f) { Put32(b, f.DirectoryData(b, kTlsDir) + 16, 0xFFFFFFF0); },
     "zero-fill 0xfffffff0) is larger than any image"},
    {"tls_callbacks_outside", [](Bytes& b, const PeFields& f) { Put32(b, f.DirectoryData(b, kTlsDir) + 12, 0x10); },
     "TLS callback list 0x10 lies outside the image"},
    {"section_count_ffff", [](Bytes& b, const PeFields& f) { Put16(b, f.pe + 6, 0xFFFF); },
     "section table of 65535 entries"},
    {"unnamed_section_past_end",
     [](Bytes& b, const PeFields& f) {
         // Zeroes the first section's 8-byte name and points its raw data (offset 20 of the
         // section header) at the end of the file, so the loader reports "section 1 (no name)".
         const std::size_t section = f.Section(b, 0);
         std::fill_n(b.begin() + std::ptrdiff_t(section), 8, 0);
         Put32(b, section + 20, std::uint32_t(b.size()));
     },
     "section 1 (no name) runs past end of file"},
    {"truncated_to_half", [](Bytes& b, const PeFields&) { b.resize(b.size() / 2); }, "runs past end of file"},
    {"image_of_256MB", [](Bytes& b, const PeFields& f) { Put32(b, f.opt + 56, 0x10000000); },
     "image too large: SizeOfImage 0x10000000"},
    {"headers_larger_than_image", [](Bytes& b, const PeFields& f) { Put32(b, f.opt + 60, 0x20000000); },
     "SizeOfHeaders 0x20000000 is larger than SizeOfImage"},
    {"entry_point_outside", [](Bytes& b, const PeFields& f) { Put32(b, f.opt + 16, 0x7FFFFFF0); },
     "entry point RVA 0x7ffffff0 lies outside the image"},
    {"pe_header_offset_past_end", [](Bytes& b, const PeFields&) { Put32(b, 0x3C, 0xFFFFFFF0); },
     "read past end of file at 0xfffffff0"},
};

// Runs orvel_dllrun on `path`; its exit status and everything it printed.
std::pair<int, std::string> RunDllRun(const std::string& path) {
    // Runs the tool on StatusGet with argument 0. 2>&1 merges stderr into stdout so the line count
    // covers everything printed, and the single quotes keep a path with spaces as one argument.
    std::string command = std::string(ORVEL_DLLRUN) + " '" + path + "' StatusGet:0 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    // Reads until EOF; if popen failed, the output stays empty and the status is -1.
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose returns a wait status, which the test decodes with WIFEXITED and WEXITSTATUS.
    int status = pipe ? pclose(pipe) : -1;
    return {status, output};
}

class DamagedFileRefused : public DllTest, public testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedFileRefused, WithOneLineNamingTheDamage) {
    Bytes damaged = dll;
    // Offsets come from PeFields of the intact bytes, since the damaged copy may no longer parse.
    GetParam().damage(damaged, PeFields(dll));
    const std::string path = WriteDamagedCopy(damaged, "damaged");

    // The loader itself (under the sanitizers in that build).
    try {
        // Constructing the process must throw LoadError before any DLL code runs.
        orvel::emu::Process process(path);
        FAIL() << "loaded";
    } catch (const orvel::emu::LoadError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
        // The loader's error must fit on one line.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    // SetUp reset the driver, so any recorded call would mean DLL code ran.
    EXPECT_TRUE(orvel::sim::TheDriver().Calls().empty()) << "nothing of the DLL may run";

    // The tool a user checks a suspect file with: one line, exit status 1.
    const auto [status, output] = RunDllRun(path);
    EXPECT_NE(status, 0) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << output;
    // The output must hold exactly one newline: one line in all.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(output.find(GetParam().message), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Damaged, DamagedFileRefused, testing::ValuesIn(kDamagedFiles),
                         [](const testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace orvel::dlltest
