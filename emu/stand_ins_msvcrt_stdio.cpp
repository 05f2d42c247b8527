// msvcrt's streams and file descriptors. Standard output and error go to the
// process's output; standard input is empty (the tests give a program none).
// A program may open the host's files for reading: the whole file is read
// when it is opened, and its text mode turns CR LF into LF as msvcrt does.
// Nothing a program does here writes to a file.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>

#include "guest_format.h"
#include "msvcrt_data.h"
#include "stand_ins.h"
#include "win32_process.h"

namespace orvel::emu {

namespace {

using A = const StandInArgs&;
using namespace msvcrt;
using OpenFile = StandInState::OpenFile;

// The narrow calls return EOF as 32-bit -1. The wide calls return WEOF as 0xFFFF, the 16-bit
// wchar_t value.
constexpr std::uint32_t kEof = 0xFFFFFFFF, kWeof = 0xFFFF;

std::string Str(Process& p, std::uint32_t address) { return p.cpu().ReadCString(address); }

// Sets errno and returns result, which is EOF by default; callers that return a pointer or an item
// count pass 0 instead.
std::uint32_t Fail(Process& p, std::int32_t error, std::uint32_t result = kEof) {
    SetErrno(p, error);
    return result;
}

// --- which descriptor a FILE is ---------------------------------------------

// 0 stdin, 1 stdout, 2 stderr for msvcrt's own three; else a FILE this
// program opened; else none.
std::optional<std::uint32_t> Descriptor(Process& p, std::uint32_t file) {
    // An address inside _iob counts as one of the standard three only when it lands exactly on a
    // record boundary. kIob + kFileSize gives 1 (stdout), while kIob + 1 falls through to the
    // lookup of opened streams and is then unknown.
    if (file >= kIob && file < kIob + 3 * kFileSize && (file - kIob) % kFileSize == 0) return (file - kIob) / kFileSize;
    // streams maps each FILE address that NewStream created to its descriptor.
    auto it = p.standIns().streams.find(file);
    if (it == p.standIns().streams.end()) return std::nullopt;
    return it->second;
}

// Null when no open file has this descriptor.
OpenFile* FileOf(Process& p, std::uint32_t descriptor) {
    auto it = p.standIns().files.find(descriptor);
    return it == p.standIns().files.end() ? nullptr : &it->second;
}

// The open file behind a FILE, or null (the standard three have none).
OpenFile* FileOfStream(Process& p, std::uint32_t file) {
    const auto fd = Descriptor(p, file);
    return fd ? FileOf(p, *fd) : nullptr;
}

// --- output -------------------------------------------------------------------

bool WriteStream(Process& p, std::uint32_t file, const std::string& text) {
    const auto fd = Descriptor(p, file);
    // An empty optional compares unequal to both 1u and 2u, so an unknown FILE fails with EBADF
    // here just as stdin does.
    if (fd != 1u && fd != 2u) {
        SetErrno(p, kEbadf);
        return false;
    }
    // The descriptor selects the stream, so stdout and stderr text stay apart.
    p.WriteOutput(int(*fd), text);
    return true;
}

std::uint32_t Vfprintf(Process& p, A a) {
    std::string text = FormatGuest(p, Str(p, a[1]), a[2]);
    return WriteStream(p, a[0], text) ? std::uint32_t(text.size()) : kEof;
}

std::uint32_t Fprintf(Process& p, A a) {
    // fprintf's variable arguments start at argument slot 2 on the guest stack, so their address
    // serves as the va_list.
    std::string text = FormatGuest(p, Str(p, a[1]), a.AddressOf(2));
    return WriteStream(p, a[0], text) ? std::uint32_t(text.size()) : kEof;
}

std::uint32_t Printf(Process& p, A a) {
    // printf always writes to stdout; its arguments begin right after the format.
    std::string text = FormatGuest(p, Str(p, a[0]), a.AddressOf(1));
    p.WriteOutput(1, text);
    return std::uint32_t(text.size());
}

// With room 5, "abc" is written with its NUL and 3 is returned. "abcde" writes 5 bytes without a
// NUL and returns 5. "abcdef" writes 5 bytes and returns -1.
std::uint32_t Vsnprintf(Process& p, A a) {  // _vsnprintf: -1 when truncated, no NUL then
    std::string text = FormatGuest(p, Str(p, a[2]), a[3]);
    std::uint32_t room = a[1];
    if (text.size() < room) {
        p.cpu().Write(a[0], text.c_str(), text.size() + 1);
        return std::uint32_t(text.size());
    }
    // With room 0 nothing is written at all.
    if (room) p.cpu().Write(a[0], text.data(), room);
    return text.size() == room ? room : kEof;
}

std::uint32_t Fputc(Process& p, A a) {
    // Only the low byte is written, and it is returned as an unsigned char: 0x141 writes and
    // returns 0x41.
    return WriteStream(p, a[1], std::string(1, char(a[0]))) ? (a[0] & 0xFF) : kEof;
}

// putwc: as %ls prints, ASCII as it is, any other character as '?'.
std::uint32_t Putwc(Process& p, A a) {
    // msvcrt's wchar_t is 16 bits, so only the low half of the slot counts.
    const std::uint32_t wc = a[0] & 0xFFFF;
    return WriteStream(p, a[1], NarrowAscii(std::u16string(1, char16_t(wc)))) ? wc : kWeof;
}

std::uint32_t Fputs(Process& p, A a) { return WriteStream(p, a[1], Str(p, a[0])) ? 0 : kEof; }

std::uint32_t Fwrite(Process& p, A a) {
    const std::uint64_t size = std::uint64_t(a[1]) * a[2];
    if (size == 0) return 0;
    // The count is capped at the guest heap size before any bytes are copied; a larger request
    // fails with EINVAL and 0 items.
    if (size > layout::kHeapSize) return Fail(p, kEinval, 0);  // more than the guest could hold
    auto v = ReadBytes(p, a[0], std::uint32_t(size));
    // Returns the item count a[2] on success and 0 when the stream takes no output.
    return WriteStream(p, a[3], std::string(v.begin(), v.end())) ? a[2] : 0;
}

std::uint32_t Write(Process& p, A a) {
    // _write accepts only descriptors 1 and 2 and always reports the full count as written.
    if (a[0] != 1 && a[0] != 2) return Fail(p, kEbadf);
    auto v = ReadBytes(p, a[1], a[2]);
    p.WriteOutput(int(a[0]), std::string(v.begin(), v.end()));
    return a[2];
}

// --- input --------------------------------------------------------------------

// Up to `count` bytes from a descriptor, the pushed-back character first;
// none from standard input. Null when the descriptor reads nothing.
std::optional<std::string> Take(Process& p, std::uint32_t descriptor, std::uint64_t count) {
    // stdin is always empty: an empty string means end of file, not an error.
    if (descriptor == 0) return std::string();
    OpenFile* f = FileOf(p, descriptor);
    if (!f) return std::nullopt;
    std::string out;
    // A pushed-back character comes out first and uses up one unit of the count.
    if (count && f->pushedBack >= 0) {
        out.push_back(char(f->pushedBack));
        f->pushedBack = -1;
        --count;
    }
    // After a seek past the end, position can exceed the size. Clamping start keeps the append in
    // bounds and reads zero bytes, and position is then reset to the file size.
    const std::uint64_t start = std::min<std::uint64_t>(f->position, f->bytes.size());
    const std::uint64_t n = std::min<std::uint64_t>(count, f->bytes.size() - start);
    out.append(f->bytes, start, n);
    f->position = start + n;
    return out;
}

std::optional<std::string> TakeFromStream(Process& p, std::uint32_t file, std::uint64_t count) {
    const auto fd = Descriptor(p, file);
    if (!fd) return std::nullopt;
    return Take(p, *fd, count);
}

std::uint32_t Getc(Process& p, A a) {
    auto c = TakeFromStream(p, a[0], 1);
    if (!c) return Fail(p, kEbadf);
    // An empty result means end of file: EOF is returned with errno unchanged. Only an unknown
    // stream sets EBADF.
    return c->empty() ? kEof : static_cast<unsigned char>((*c)[0]);
}

std::uint32_t Getwc(Process& p, A a) {
    // Reads one byte, not a UTF-16 unit. Each byte becomes one wide character, and EOF becomes
    // WEOF.
    const std::uint32_t c = Getc(p, a);
    return c == kEof ? kWeof : c;
}

// ungetc(c, file), ungetwc(wc, file): one character of push-back.
std::uint32_t PushBack(Process& p, std::uint32_t c, std::uint32_t file, std::uint32_t endOfFile) {
    OpenFile* f = FileOfStream(p, file);
    // Refused when c is the end-of-file value, when the stream is one of the standard three or not
    // open, or when a character is already pushed back. Only the low byte is stored, so ungetwc of
    // 0x263A keeps 0x3A.
    if (c == endOfFile || !f || f->pushedBack >= 0) return endOfFile;
    f->pushedBack = int(c & 0xFF);
    return c & 0xFF;
}
std::uint32_t Ungetc(Process& p, A a) { return PushBack(p, a[0], a[1], kEof); }
std::uint32_t Ungetwc(Process& p, A a) { return PushBack(p, a[0] & 0xFFFF, a[1], kWeof); }

// fread(buffer, size, count, file): whole items only count.
std::uint32_t Fread(Process& p, A a) {
    // size * count is formed in 64 bits; a zero in either reads nothing and returns 0.
    const std::uint64_t want = std::uint64_t(a[1]) * a[2];
    if (want == 0) return 0;
    auto bytes = TakeFromStream(p, a[3], want);
    if (!bytes) return Fail(p, kEbadf, 0);
    if (!bytes->empty()) p.cpu().Write(a[0], bytes->data(), bytes->size());
    // A trailing partial item is left out of the count, but its bytes are still stored: with item
    // size 4 and 10 bytes left, 2 items are returned and 10 bytes are written.
    return std::uint32_t(bytes->size() / a[1]);
}

// fgets(buffer, size, file): a line with its '\n', at most size - 1 characters.
std::uint32_t Fgets(Process& p, A a) {
    const auto fd = Descriptor(p, a[2]);
    if (!fd) return Fail(p, kEbadf, 0);
    // The size is read as signed, so 0 and values from 0x80000000 up fail with EINVAL.
    if (std::int32_t(a[1]) <= 0) return Fail(p, kEinval, 0);
    std::string line;
    // Reads one byte at a time so the line ends right after '\n'. With size 5 and input "abcdefg",
    // the buffer gets "abcd" plus a NUL.
    while (line.size() + 1 < a[1]) {
        auto c = Take(p, *fd, 1);
        if (!c || c->empty()) break;
        line += *c;
        if (line.back() == '\n') break;
    }
    // When nothing was read and there was room for a character, the call returns null and leaves
    // the buffer untouched. With size 1, an empty string is written and the buffer is returned.
    if (line.empty() && a[1] > 1) return 0;  // end of file
    p.cpu().Write(a[0], line.c_str(), line.size() + 1);
    return a[0];
}

std::uint32_t Read(Process& p, A a) {
    auto bytes = Take(p, a[0], a[2]);
    if (!bytes) return Fail(p, kEbadf);
    if (!bytes->empty()) p.cpu().Write(a[1], bytes->data(), bytes->size());
    return std::uint32_t(bytes->size());
}

// --- opening and closing ----------------------------------------------------------

// A new FILE in guest memory for a descriptor (msvcrt's layout: _file at 16).
std::uint32_t NewStream(Process& p, std::uint32_t descriptor) {
    const std::uint32_t file = p.heap().Allocate(kFileSize, true);
    if (!file) return Fail(p, kEnomem, 0);
    p.cpu().Write32(file + kFileFlagOffset, 0x1);  // _IOREAD
    p.cpu().Write32(file + kFileDescriptorOffset, descriptor);
    // This entry is what lets Descriptor, the reads and fclose find the new FILE later.
    p.standIns().streams[file] = descriptor;
    return file;
}

// Opens a host file for reading; "\" separates folders as "/" does.
std::uint32_t OpenStream(Process& p, std::string path, const std::string& mode) {
    // Only read modes are accepted: any mode not starting with 'r', or containing '+', fails with
    // EACCES.
    if (mode.empty() || mode[0] != 'r' || mode.find('+') != std::string::npos) return Fail(p, kEacces, 0);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::ifstream in(path, std::ios::binary);
    struct stat info {};
    // The stream must open, stat must succeed, and the path must be a regular file; a directory or
    // a missing path gives ENOENT.
    if (!in || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Fail(p, kEnoent, 0);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file is binary when the mode has 'b', or when the guest's global at kFmode holds
    // _O_BINARY (0x8000); otherwise text mode applies.
    const bool binary = mode.find('b') != std::string::npos || p.cpu().Read32(kFmode) == 0x8000;  // _O_BINARY
    if (!binary) {
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text.push_back(bytes[i]);
        bytes.swap(text);
    }
    // Descriptors are handed out in increasing order, and this code never reuses one.
    const std::uint32_t descriptor = p.standIns().nextDescriptor++;
    p.standIns().files[descriptor].bytes = std::move(bytes);
    return NewStream(p, descriptor);
}

std::uint32_t Fopen(Process& p, A a) { return OpenStream(p, Str(p, a[0]), Str(p, a[1])); }

std::uint32_t Wfopen(Process& p, A a) {
    // Wide names and modes are narrowed the same way putwc prints: ASCII stays as it is and
    // anything else becomes '?'.
    return OpenStream(p, NarrowAscii(p.cpu().ReadWString(a[0])), NarrowAscii(p.cpu().ReadWString(a[1])));
}

std::uint32_t Fdopen(Process& p, A a) {
    // The standard descriptors map to their _iob records and no new FILE is made; the mode
    // argument a[1] is never read.
    if (a[0] < 3) return kIob + a[0] * kFileSize;
    if (!FileOf(p, a[0])) return Fail(p, kEbadf, 0);
    // Creates a further FILE for an open descriptor; every FILE on that descriptor shares its
    // contents, position and push-back.
    return NewStream(p, a[0]);
}

// Drops the contents. Any FILE still mapped to this descriptor then finds no file, and its reads
// fail with EBADF.
std::uint32_t Close(Process& p, A a) { return p.standIns().files.erase(a[0]) ? 0 : Fail(p, kEbadf); }

std::uint32_t Fclose(Process& p, A a) {
    auto& streams = p.standIns().streams;
    auto it = streams.find(a[0]);
    // Closing one of the standard three succeeds and changes nothing; any other unknown address
    // fails with EBADF.
    if (it == streams.end()) return Descriptor(p, a[0]) ? 0 : Fail(p, kEbadf);  // the standard three stay
    p.standIns().files.erase(it->second);
    streams.erase(it);
    // The FILE record was allocated on the guest heap by NewStream, so it is released here after
    // both maps forget it.
    p.heap().Free(a[0]);
    return 0;
}

std::uint32_t Fileno(Process& p, A a) {
    const auto fd = Descriptor(p, a[0]);
    return fd ? *fd : Fail(p, kEbadf);
}

// --- positions and sizes -----------------------------------------------------------

// A 64-bit result goes back in EDX:EAX.
std::uint32_t Result64(Process& p, std::int64_t value) {
    // EDX gets the high half and EAX the low half: -1 gives 0xFFFFFFFF in both.
    p.cpu().SetEdx(std::uint32_t(std::uint64_t(value) >> 32));
    return std::uint32_t(value);
}

// _lseeki64(fd, offset (two slots), origin)
std::uint32_t Lseeki64(Process& p, A a) {
    OpenFile* f = FileOf(p, a[0]);
    if (!f) return SetErrno(p, kEbadf), Result64(p, -1);
    // The offset fills two argument slots with the low word first, so origin is in a[3].
    const std::int64_t offset = std::int64_t(std::uint64_t(a[2]) << 32 | a[1]);
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. The current
    // position ignores any pushed-back character.
    const std::int64_t from = a[3] == 0 ? 0 : a[3] == 1 ? std::int64_t(f->position) : std::int64_t(f->bytes.size());
    // An origin above 2 or a negative result sets EINVAL and returns -1 in both halves; seeking
    // past the end is allowed.
    if (a[3] > 2 || from + offset < 0) return SetErrno(p, kEinval), Result64(p, -1);
    f->position = std::uint64_t(from + offset);
    // A seek discards the pushed-back character, as fsetpos does.
    f->pushedBack = -1;
    return Result64(p, std::int64_t(f->position));
}

std::uint32_t Filelengthi64(Process& p, A a) {
    OpenFile* f = FileOf(p, a[0]);
    if (!f) return SetErrno(p, kEbadf), Result64(p, -1);
    return Result64(p, std::int64_t(f->bytes.size()));
}

// fgetpos(file, fpos_t*), fsetpos(file, const fpos_t*): a 64-bit offset.
std::uint32_t Fgetpos(Process& p, A a) {
    OpenFile* f = FileOfStream(p, a[0]);
    if (!f) return Fail(p, kEbadf);
    // With a character pushed back, the reported position is one earlier, so a later fsetpos to it
    // reads that character again from the file contents.
    const std::uint64_t position = f->position - (f->pushedBack >= 0 && f->position > 0 ? 1 : 0);
    p.cpu().Write(a[1], &position, sizeof position);
    return 0;
}

std::uint32_t Fsetpos(Process& p, A a) {
    OpenFile* f = FileOfStream(p, a[0]);
    if (!f) return Fail(p, kEbadf);
    std::int64_t position = 0;
    p.cpu().Read(a[1], &position, sizeof position);
    // A negative offset fails with EINVAL, and the position is left as it was.
    if (position < 0) return Fail(p, kEinval);
    f->position = std::uint64_t(position);
    f->pushedBack = -1;
    return 0;
}

// msvcrt's struct _stat64 (56 bytes) and struct _stat (36, 32-bit size and times).
constexpr std::uint16_t kModeDirectory = 0x4000, kModeCharDevice = 0x2000, kModeRegular = 0x8000,
                        kModeRead = 0x0100;

// The mode goes at offset 6 and the link count at 8. The wide layout puts the 64-bit size at 24
// and the three times at 32, 40 and 48. The narrow layout puts a 32-bit size at 20 and times at
// 24, 28 and 32, and only 36 bytes are written.
void WriteStat(Process& p, std::uint32_t to, std::uint16_t mode, std::uint64_t size, std::int64_t mtime, bool wide) {
    std::uint8_t buffer[56] = {};
    std::memcpy(buffer + 6, &mode, 2);
    const std::int16_t links = 1;
    std::memcpy(buffer + 8, &links, 2);
    if (wide) {
        std::memcpy(buffer + 24, &size, 8);
        for (int at : {32, 40, 48}) std::memcpy(buffer + at, &mtime, 8);
    } else {
        // The narrow size is capped at 0x7FFFFFFF so a larger file still shows a positive size.
        const std::uint32_t size32 = std::uint32_t(std::min<std::uint64_t>(size, 0x7FFFFFFF));
        const std::int32_t time32 = std::int32_t(mtime);
        std::memcpy(buffer + 20, &size32, 4);
        for (int at : {24, 28, 32}) std::memcpy(buffer + at, &time32, 4);
    }
    p.cpu().Write(to, buffer, wide ? 56 : 36);
}

std::uint32_t Fstat64(Process& p, A a) {
    // Descriptors 0, 1 and 2 report a character device with size and time 0.
    if (a[0] < 3) {
        WriteStat(p, a[1], kModeCharDevice, 0, 0, true);
        return 0;
    }
    OpenFile* f = FileOf(p, a[0]);
    if (!f) return Fail(p, kEbadf);
    // An opened file reports the size of its stored contents, after any CR LF conversion, and a
    // time of 0.
    WriteStat(p, a[1], kModeRegular | kModeRead, f->bytes.size(), 0, true);
    return 0;
}

std::uint32_t Stat(Process& p, A a) {
    std::string path = Str(p, a[0]);
    std::replace(path.begin(), path.end(), '\\', '/');
    struct stat info {};
    // Only regular files and directories are described; anything else, or a failed stat, gives
    // ENOENT.
    if (stat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return Fail(p, kEnoent);
    const std::uint16_t mode = (S_ISDIR(info.st_mode) ? kModeDirectory : kModeRegular) | kModeRead;
    WriteStat(p, a[1], mode, std::uint64_t(info.st_size), std::int64_t(info.st_mtime), false);
    return 0;
}

// __iob_func and the _iob data import both yield the address of the standard records.
std::uint32_t IobFunc(Process&, A) { return kIob; }
// fflush and setvbuf accept any arguments, do nothing and return 0.
std::uint32_t Zero(Process&, A) { return 0; }

constexpr const char* kCrt = "msvcrt.dll";
constexpr CallKind C = CallKind::Cdecl, D = CallKind::Data;

}  // namespace

const std::vector<StandIn>& MsvcrtStdioStandIns() {
    static const std::vector<StandIn> table = {
        {kCrt, "__iob_func", C, 0, IobFunc},
        {kCrt, "_close", C, 1, Close},
        {kCrt, "_fdopen", C, 2, Fdopen},
        {kCrt, "_filelengthi64", C, 1, Filelengthi64},
        {kCrt, "_fileno", C, 1, Fileno},
        {kCrt, "_fstat64", C, 2, Fstat64},
        {kCrt, "_iob", D, 0, IobFunc},
        {kCrt, "_lseeki64", C, 4, Lseeki64},
        {kCrt, "_read", C, 3, Read},
        {kCrt, "_stat", C, 2, Stat},
        {kCrt, "_vsnprintf", C, 4, Vsnprintf},
        {kCrt, "_wfopen", C, 2, Wfopen},
        {kCrt, "_write", C, 3, Write},
        {kCrt, "fclose", C, 1, Fclose},
        {kCrt, "fflush", C, 1, Zero},
        {kCrt, "fgetpos", C, 2, Fgetpos},
        {kCrt, "fgets", C, 3, Fgets},
        {kCrt, "fopen", C, 2, Fopen},
        {kCrt, "fprintf", C, 2, Fprintf},
        {kCrt, "fputc", C, 2, Fputc},
        {kCrt, "fputs", C, 2, Fputs},
        {kCrt, "fread", C, 4, Fread},
        {kCrt, "fsetpos", C, 2, Fsetpos},
        {kCrt, "fwrite", C, 4, Fwrite},
        {kCrt, "getc", C, 1, Getc},
        {kCrt, "getwc", C, 1, Getwc},
        {kCrt, "printf", C, 1, Printf},
        {kCrt, "putc", C, 2, Fputc},
        {kCrt, "putwc", C, 2, Putwc},
        {kCrt, "setvbuf", C, 4, Zero},
        {kCrt, "ungetc", C, 2, Ungetc},
        {kCrt, "ungetwc", C, 2, Ungetwc},
        {kCrt, "vfprintf", C, 3, Vfprintf},
    };
    return table;
}

}  // namespace orvel::emu
