// The stand-ins a console program needs beyond what the DLL does: the host's
// files opened for reading, the version resource as Explorer reads it,
// system messages, its module's file name, the absent console and the "C"
// locale's text functions. Each is called directly, as a program's code
// reaches it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "emu_error.h"
#include "msvcrt_data.h"
#include "stand_in_fixture.h"
#include "version_info.h"

namespace orvel::dlltest {
namespace {

// getc, fclose and the descriptor calls report failure as -1, which comes back in EAX as this
// all-ones value.
constexpr std::uint32_t kEof = 0xFFFFFFFF;

// Adds helpers for reading the guest C runtime's state and for host files that last only as long
// as one test. Because it builds on StandIns, each test gets its own emulated process.
class ProgramStandIns : public StandIns {
protected:
    std::int32_t Errno() { return std::int32_t(process->cpu().Read32(orvel::emu::msvcrt::kErrno)); }
    // Guest address of the n-th FILE in the runtime's _iob array, with entries kFileSize bytes
    // apart. The tests below use 0 as standard input and 1 as standard output.
    std::uint32_t Stream(int n) { return orvel::emu::msvcrt::kIob + orvel::emu::msvcrt::kFileSize * std::uint32_t(n); }
    // Raw bytes from guest memory, with embedded NULs and line ends kept, unlike Text, which stops
    // at the first NUL.
    std::string Bytes(std::uint32_t at, std::uint32_t size) {
        std::string s(size, '\0');
        process->cpu().Read(at, s.data(), size);
        return s;
    }
    // A host file with CR LF line ends, removed afterwards.
    std::string WriteHostFile(const std::string& bytes) {
        // The process id and the count of files already written make the name unique across
        // parallel test processes and across several files in one test.
        const std::string path = testing::TempDir() + "orvel_stand_in_file." + std::to_string(getpid()) + "." +
                                 std::to_string(written_.size());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed to the guest.
        std::ofstream(path, std::ios::binary) << bytes;
        written_.push_back(path);
        return path;
    }
    void TearDown() override {
        // Every file written during the test is removed, whether the test passed or not.
        for (const auto& path : written_) std::remove(path.c_str());
    }

private:
    std::vector<std::string> written_;
};

// Text mode turns CR LF into LF; fgets, getc, ungetc and fread share one position.
TEST_F(ProgramStandIns, AStreamReadsAHostFileInTextMode) {
    // The file is 13 bytes: "one" CR LF "two" CR LF "end". In text mode each CR LF reads as a
    // single LF.
    const std::uint32_t file = Msvcrt("fopen", {PutString(WriteHostFile("one\r\ntwo\r\nend")), PutString("r")});
    ASSERT_NE(file, 0u);
    const std::uint32_t buffer = Buffer(64);
    // On success fgets stops after the newline and returns its buffer argument.
    EXPECT_EQ(Msvcrt("fgets", {buffer, 64, file}), buffer);
    EXPECT_EQ(Text(buffer), "one\n");
    EXPECT_EQ(Msvcrt("getc", {file}), std::uint32_t('t'));
    // ungetc pushes 't' back, so the next fgets starts at it again.
    EXPECT_EQ(Msvcrt("ungetc", {'t', file}), std::uint32_t('t'));
    // With size 3, fgets reads 2 characters, "tw", and terminates them.
    EXPECT_EQ(Msvcrt("fgets", {buffer, 3, file}), buffer) << "at most size - 1 characters";
    EXPECT_EQ(Text(buffer), "tw");
    // fread continues from the same position and gets 5 of the 64 bytes asked for: "o", the LF
    // that was CR LF, and "end".
    EXPECT_EQ(Msvcrt("fread", {buffer, 1, 64, file}), 5u);
    EXPECT_EQ(Bytes(buffer, 5), "o\nend");
    // At end of file, fread returns 0, fgets returns a null pointer and getc returns EOF.
    EXPECT_EQ(Msvcrt("fread", {buffer, 1, 64, file}), 0u);
    EXPECT_EQ(Msvcrt("fgets", {buffer, 64, file}), 0u) << "end of file";
    EXPECT_EQ(Msvcrt("getc", {file}), kEof);
    EXPECT_EQ(Msvcrt("fclose", {file}), 0u);
    // The second fclose finds the stream already closed, so it fails with EOF and sets EBADF.
    EXPECT_EQ(Msvcrt("fclose", {file}), kEof) << "closed twice";
    EXPECT_EQ(Errno(), orvel::emu::msvcrt::kEbadf);
}

// Binary mode keeps the bytes; the descriptor calls see the file's size and
// move its position (a 64-bit result comes back in EDX:EAX).
TEST_F(ProgramStandIns, ADescriptorSeeksReadsAndReportsTheFile) {
    // Opened with "rb", so the descriptor calls see all 13 bytes with the CR LF pairs untouched.
    const std::uint32_t file = Msvcrt("fopen", {PutString(WriteHostFile("one\r\ntwo\r\nend")), PutString("rb")});
    ASSERT_NE(file, 0u);
    // Descriptors 0 to 2 are the standard streams, so a file opened later gets 3 or more.
    const std::uint32_t fd = Msvcrt("_fileno", {file});
    EXPECT_GE(fd, 3u);
    // EDX is set to junk first, so the check below proves that _filelengthi64 writes the high half
    // itself.
    process->cpu().SetEdx(0xDEAD);
    EXPECT_EQ(Msvcrt("_filelengthi64", {fd}), 13u);
    EXPECT_EQ(process->cpu().Edx(), 0u) << "the high half";
    // The 64-bit offset takes two stack slots, low word first, followed by the origin. Offset 5
    // from SEEK_SET lands just past "one" CR LF, at "two".
    EXPECT_EQ(Msvcrt("_lseeki64", {fd, 5, 0, 0}), 5u) << "SEEK_SET";
    const std::uint32_t buffer = Buffer(64);
    EXPECT_EQ(Msvcrt("_read", {fd, buffer, 3}), 3u);
    EXPECT_EQ(Bytes(buffer, 3), "two");
    // As a 64-bit value, -2 is 0xFFFFFFFE low and 0xFFFFFFFF high. From SEEK_END that gives 13 - 2
    // = 11.
    EXPECT_EQ(Msvcrt("_lseeki64", {fd, std::uint32_t(-2), 0xFFFFFFFF, 2}), 11u) << "SEEK_END - 2";
    const std::uint32_t position = Buffer(8);
    // fgetpos reports the position the descriptor seek left, as a 64-bit value that reads back as
    // the two words {11, 0}.
    EXPECT_EQ(Msvcrt("fgetpos", {file, position}), 0u);
    EXPECT_EQ((Get<std::array<std::uint32_t, 2>>(position)), (std::array<std::uint32_t, 2>{11, 0}));
    // Offset -1 from the start would fall before byte 0, so the seek fails, returns -1 and sets
    // EINVAL.
    EXPECT_EQ(Msvcrt("_lseeki64", {fd, std::uint32_t(-1), 0xFFFFFFFF, 0}), 0xFFFFFFFFu) << "before the start";
    EXPECT_EQ(process->cpu().Edx(), 0xFFFFFFFFu) << "-1 in both halves";
    EXPECT_EQ(Errno(), orvel::emu::msvcrt::kEinval);

    // 56 bytes hold the _fstat64 record. The test reads the 16-bit mode at offset 6 and the 64-bit
    // size at offset 24.
    const std::uint32_t stat = Buffer(56);
    EXPECT_EQ(Msvcrt("_fstat64", {fd, stat}), 0u);
    EXPECT_EQ(Get<std::uint16_t>(stat + 6), 0x8100u) << "regular, readable";
    EXPECT_EQ(Get<std::uint64_t>(stat + 24), 13u);
    EXPECT_EQ(Msvcrt("_close", {fd}), 0u);
    // As with fclose, a second _close of the same descriptor fails and sets EBADF.
    EXPECT_EQ(Msvcrt("_close", {fd}), kEof);
    EXPECT_EQ(Errno(), orvel::emu::msvcrt::kEbadf);
}

// Only plain reading is accepted. Write, append and update modes fail with EACCES even on an
// existing file, while a missing path or a directory fails with ENOENT.
TEST_F(ProgramStandIns, NothingIsOpenedForWritingAndMissingFilesAreNotFound) {
    const std::string existing = WriteHostFile("x");
    struct Case {
        std::string path, mode;
        std::int32_t error;
    };
    const Case cases[] = {
        {existing, "w", orvel::emu::msvcrt::kEacces},
        {existing, "a", orvel::emu::msvcrt::kEacces},
        {existing, "r+", orvel::emu::msvcrt::kEacces},
        {existing + ".missing", "r", orvel::emu::msvcrt::kEnoent},
        {testing::TempDir(), "r", orvel::emu::msvcrt::kEnoent},
    };
    // errno is checked after each fopen, since the next case overwrites it.
    for (const Case& c : cases) {
        EXPECT_EQ(Msvcrt("fopen", {PutString(c.path), PutString(c.mode)}), 0u) << c.path << " " << c.mode;
        EXPECT_EQ(Errno(), c.error) << c.path << " " << c.mode;
    }
    const std::uint32_t buffer = Buffer(8);
    // getc on standard input returns EOF at once. fread from standard output reads nothing and
    // sets EBADF.
    EXPECT_EQ(Msvcrt("getc", {Stream(0)}), kEof) << "standard input is empty";
    EXPECT_EQ(Msvcrt("fread", {buffer, 1, 8, Stream(1)}), 0u) << "standard output is not read";
    EXPECT_EQ(Errno(), orvel::emu::msvcrt::kEbadf);
}

// GetFileVersionInfo and VerQueryValueA give what the test's own reader of
// the resource finds, keys in any case; texts come back narrow.
TEST_F(ProgramStandIns, VersionResourceReadsAsExplorerReadsIt) {
    const VersionInfo expected = ReadVersionInfo(process->Image());
    const std::uint32_t path = PutString(DllPath()), handle = Buffer(4);
    const std::uint32_t size = Invoke("VERSION.dll", "GetFileVersionInfoSizeA", {path, handle});
    ASSERT_GT(size, 0u);
    // VerQueryValueA writes into value a guest pointer into the block, and into length the value's
    // length. The block must stay allocated while those pointers are used.
    const std::uint32_t block = Buffer(size), value = Buffer(4), length = Buffer(4);
    ASSERT_EQ(Invoke("VERSION.dll", "GetFileVersionInfoA", {path, 0, size, block}), 1u);
    // Each query writes a fresh copy of its key into guest memory.
    auto query = [&](const std::string& key) {
        return Invoke("VERSION.dll", "VerQueryValueA", {block, PutString(key), value, length});
    };

    // The root key yields the fixed part. Its first word is the signature, and words 2 and 3 are
    // the high and low halves of the file version, the order the checks below rely on.
    ASSERT_EQ(query("\\"), 1u);
    EXPECT_EQ(Get<std::uint32_t>(length), 52u) << "VS_FIXEDFILEINFO";
    const auto fixed = Get<std::array<std::uint32_t, 4>>(Get<std::uint32_t>(value));
    EXPECT_EQ(fixed[0], expected.signature);
    EXPECT_EQ(fixed[2], expected.fileMS);
    EXPECT_EQ(fixed[3], expected.fileLS);

    ASSERT_FALSE(expected.stringTables.empty());
    ASSERT_FALSE(expected.strings.empty());
    // Every string of the first table must be found under its exact key and come back as narrow
    // text.
    for (const auto& [key, text] : expected.strings) {
        ASSERT_EQ(query("\\StringFileInfo\\" + expected.stringTables[0] + "\\" + key), 1u) << key;
        EXPECT_EQ(Text(Get<std::uint32_t>(value)), text) << key;
    }
    // The same key spelled in lower case must find the same value.
    EXPECT_EQ(query("\\stringfileinfo\\" + expected.stringTables[0] + "\\filedescription"), 1u);
    EXPECT_EQ(Text(Get<std::uint32_t>(value)), expected.strings.at("FileDescription"));

    ASSERT_EQ(query("\\VarFileInfo\\Translation"), 1u);
    // Each translation entry takes 4 bytes, so the length is 4 times their count.
    EXPECT_EQ(Get<std::uint32_t>(length), 4u * expected.translations.size());
    EXPECT_EQ(Get<std::uint32_t>(Get<std::uint32_t>(value)), expected.translations.at(0));

    // An unknown key fails with last error 1813. A missing file makes the size call fail with last
    // error 2.
    EXPECT_EQ(query("\\StringFileInfo\\" + expected.stringTables[0] + "\\NoSuchKey"), 0u);
    EXPECT_EQ(Kernel32("GetLastError", {}), 1813u);
    EXPECT_EQ(Invoke("VERSION.dll", "GetFileVersionInfoSizeA", {PutString(DllPath() + ".missing"), handle}), 0u);
    EXPECT_EQ(Kernel32("GetLastError", {}), 2u);
}

// A block the program damaged, or made up, is refused, not followed.
TEST_F(ProgramStandIns, DamagedVersionBlocksAreRefused) {
    // Blocks keyed "k", each holding the next: 6 header bytes, "k\0" in UTF-16, padding.
    auto nested = [](int depth, std::uint16_t innerValueLength) {
        // This is the innermost block: 16-bit length 12, 16-bit value length, 16-bit type 0, the
        // key, and two padding bytes that bring it to 12.
        std::vector<std::uint8_t> bytes = {12, 0, std::uint8_t(innerValueLength), 0, 0, 0, 'k', 0, 0, 0, 0, 0};
        for (int level = 1; level < depth; ++level) {
            // Each outer level adds its own 12-byte header and key. At depth 2 the outer length is
            // 24; at depth 5,000 it is 60,000, still within 16 bits.
            const std::uint16_t length = std::uint16_t(bytes.size() + 12);
            std::vector<std::uint8_t> outer = {std::uint8_t(length), std::uint8_t(length >> 8), 0, 0, 0, 0, 'k', 0, 0, 0, 0, 0};
            outer.insert(outer.end(), bytes.begin(), bytes.end());
            // swap makes the wrapped block the inner one for the next level.
            bytes.swap(outer);
        }
        return bytes;
    };
    // There are three cases: blocks nested 5,000 levels deep, an inner value length of 200 inside
    // a 12-byte block, and a block whose length is zero.
    const struct {
        const char* name;
        std::vector<std::uint8_t> block;
    } cases[] = {
        {"nested 5,000 deep", nested(5000, 0)},
        {"a value past its block", nested(2, 200)},
        {"a length of zero", {0, 0, 0, 0, 0, 0, 'k', 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const std::uint32_t block = Buffer(std::uint32_t(c.block.size())), value = Buffer(4), length = Buffer(4);
        process->cpu().Write(block, c.block.data(), c.block.size());
        // Both a path into the nesting and the root must be refused with 0.
        EXPECT_EQ(Invoke("VERSION.dll", "VerQueryValueA", {block, PutString("\\k\\k"), value, length}), 0u) << c.name;
        EXPECT_EQ(Invoke("VERSION.dll", "VerQueryValueA", {block, PutString("\\"), value, length}), 0u) << c.name;
    }
}

TEST_F(ProgramStandIns, FormatMessageGivesTheSystemsTexts) {
    // These are FormatMessageA flag values: allocate the output, ignore inserts, take the text
    // from the source string, and take it from the system table.
    constexpr std::uint32_t kAllocate = 0x100, kIgnoreInserts = 0x200, kFromString = 0x400, kFromSystem = 0x1000;
    struct Case {
        std::uint32_t flags, id;
        const char* source;  // for kFromString
        std::uint32_t size;
        const char* text;    // null: fails
        std::uint32_t error;
    };
    // The rows cover a system message copied into the buffer, one allocated for the caller, and
    // one with the low width bits 0xFF set, whose expected text loses its trailing CR LF. They
    // also cover an unknown id, a 10-byte buffer too small for the message, a source whose %1
    // stays as is with inserts ignored, and one that needs an insert while no arguments are given.
    const Case cases[] = {
        {kFromSystem | kIgnoreInserts, 2, nullptr, 128, "The system cannot find the file specified.\r\n", 0},
        {kFromSystem | kIgnoreInserts | kAllocate, 6, nullptr, 0, "The handle is invalid.\r\n", 0},
        {kFromSystem | kIgnoreInserts | 0xFF, 87, nullptr, 128, "The parameter is incorrect.", 0},
        {kFromSystem | kIgnoreInserts, 12345, nullptr, 128, nullptr, 317},
        {kFromSystem | kIgnoreInserts, 2, nullptr, 10, nullptr, 122},
        {kFromString | kIgnoreInserts, 0, "plain %1 text", 128, "plain %1 text", 0},
        {kFromString, 0, "needs %1", 128, nullptr, 87},
    };
    for (const Case& c : cases) {
        const std::uint32_t out = Buffer(128);
        // Last error is cleared first, so a failing case is judged only by what its own call set.
        Kernel32("SetLastError", {0});
        // The arguments are flags, source, message id, language 0, output, size, and no insert
        // arguments.
        const std::uint32_t n =
            Kernel32("FormatMessageA", {c.flags, c.source ? PutString(c.source) : 0, c.id, 0, out, c.size, 0});
        SCOPED_TRACE(c.id);
        if (!c.text) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(Kernel32("GetLastError", {}), c.error);
            continue;
        }
        const std::uint32_t text = c.flags & kAllocate ? Get<std::uint32_t>(out) : out;
        // The returned count excludes the terminator.
        EXPECT_EQ(n, std::strlen(c.text));
        EXPECT_EQ(Text(text), c.text);
        if (c.flags & kAllocate) {
            // LocalFree returns null when it frees the block.
            EXPECT_EQ(Kernel32("LocalFree", {text}), 0u);
        }
    }
}

TEST_F(ProgramStandIns, ModuleFileNameIsTheLoadPathTruncatedAsWindowsDoes) {
    const std::uint32_t buffer = Buffer(512);
    // When the buffer has room, the result is the path's length without the terminator.
    EXPECT_EQ(Kernel32("GetModuleFileNameA", {process->Base(), buffer, 512}), DllPath().size());
    EXPECT_EQ(Text(buffer), DllPath());
    // A 5-byte buffer gets the first 4 characters and a terminator. The count returned equals the
    // buffer size, and last error is set to 122.
    EXPECT_EQ(Kernel32("GetModuleFileNameA", {process->Base(), buffer, 5}), 5u);
    EXPECT_EQ(Text(buffer), DllPath().substr(0, 4));
    EXPECT_EQ(Kernel32("GetLastError", {}), 122u);
    // An address that is not a loaded module's base fails with last error 126.
    EXPECT_EQ(Kernel32("GetModuleFileNameA", {0x12340000, buffer, 512}), 0u);
    EXPECT_EQ(Kernel32("GetLastError", {}), 126u);
}

// The output is captured, as when a program's output is redirected: the
// standard handles write, the console calls fail with ERROR_INVALID_HANDLE.
TEST_F(ProgramStandIns, StandardHandlesWriteAndNoConsoleIsThere) {
    // -11 and -10 are the standard output and input handle ids. written and mode are scratch space
    // for the calls below.
    const std::uint32_t out = Kernel32("GetStdHandle", {std::uint32_t(-11)}), written = Buffer(4), mode = Buffer(4);
    EXPECT_EQ(Kernel32("WriteFile", {out, PutString("hi"), 2, written, 0}), 1u);
    EXPECT_EQ(Get<std::uint32_t>(written), 2u);
    // Writes to standard output are captured by the emulated process.
    EXPECT_EQ(process->ConsoleOutput(), "hi");
    const std::uint32_t in = Kernel32("GetStdHandle", {std::uint32_t(-10)});
    // Standard input takes no writes.
    EXPECT_EQ(Kernel32("WriteFile", {in, PutString("x"), 1, written, 0}), 0u);
    // Each console call fails with last error 6, since neither handle is a console.
    for (const char* call : {"GetConsoleMode", "SetConsoleMode"}) {
        EXPECT_EQ(Kernel32(call, {in, mode}), 0u) << call;
        EXPECT_EQ(Kernel32("GetLastError", {}), 6u) << call;
    }
    // -13 names no standard handle, so the call returns all ones.
    EXPECT_EQ(Kernel32("GetStdHandle", {std::uint32_t(-13)}), 0xFFFFFFFFu);
    // Nothing from the failed calls reached the captured output.
    EXPECT_EQ(process->ConsoleOutput(), "hi");
}

TEST_F(ProgramStandIns, TextFunctionsAreThoseOfTheCLocale) {
    struct Case {
        const char* function;
        std::vector<std::uint32_t> args;
        std::uint32_t result;
    };
    // These are the iswctype masks for digit, alpha and space.
    constexpr std::uint32_t kDigit = 0x4, kAlpha = 0x103, kSpace = 0x8;
    const Case cases[] = {
        {"isspace", {' '}, 1}, {"isspace", {'\n'}, 1}, {"isspace", {'x'}, 0}, {"isspace", {kEof}, 0},
        {"isupper", {'Q'}, 1}, {"islower", {'Q'}, 0}, {"isxdigit", {'f'}, 1}, {"isxdigit", {'g'}, 0},
        {"iswctype", {'7', kDigit}, 1}, {"iswctype", {'a', kAlpha}, 1}, {"iswctype", {0xC9, kAlpha}, 0},
        {"iswctype", {'\t', kSpace}, 1},
    };
    // Only zero versus non-zero is compared, since a classification function may return a mask bit
    // rather than 1. kEof is the EOF value, and 0xC9 lies outside ASCII, so the C locale does not
    // count it as a letter.
    for (const Case& c : cases) EXPECT_EQ(Msvcrt(c.function, c.args) != 0, c.result != 0) << c.function << " " << c.args[0];
    EXPECT_EQ(Msvcrt("tolower", {'Q'}), std::uint32_t('q'));
    EXPECT_EQ(Msvcrt("towlower", {0xC9}), 0xC9u) << "no case outside ASCII";
    EXPECT_EQ(Msvcrt("towupper", {'q'}), std::uint32_t('Q'));

    // A struct tm as nine ints: seconds 5, minutes 4, hours 3, day 2, month 0, year field 126,
    // then weekday, day of year and DST flag. %Y prints 1900 + 126, and month 0 prints as 01.
    const std::uint32_t tm = Put(std::array<std::int32_t, 9>{5, 4, 3, 2, 0, 126, 5, 1, 0}), out = Buffer(64);
    // The 19 characters exclude the terminator.
    EXPECT_EQ(Msvcrt("strftime", {out, 64, PutString("%Y-%m-%d %H:%M:%S"), tm}), 19u);
    EXPECT_EQ(Text(out), "2026-01-02 03:04:05");
    // With a limit of 19, the 19 characters fit but the terminator does not, so strftime returns
    // 0.
    EXPECT_EQ(Msvcrt("strftime", {out, 19, PutString("%Y-%m-%d %H:%M:%S"), tm}), 0u) << "no room for the terminator";

    // In the C locale, strxfrm returns the full length 3 of the transformed "abc", even though the
    // limit of 2 is too small to hold it.
    EXPECT_EQ(Msvcrt("strxfrm", {out, PutString("abc"), 2}), 3u);
    // "abc" sorts before "abd", and the -1 reads back as an unsigned all-ones word.
    EXPECT_EQ(Msvcrt("strcoll", {PutString("abc"), PutString("abd")}), std::uint32_t(-1));
}

}  // namespace
}  // namespace orvel::dlltest
