// KERNEL32 stand-ins a console program asks for beyond what a DLL does: its
// standard handles, the console, its own file name, system messages and the
// time zone.
//
// There is no console here: standard output and error are captured, as when
// a program's output is redirected on Windows. So the console-mode calls
// fail with ERROR_INVALID_HANDLE, which tells a program it has no terminal.
#include <algorithm>
#include <cstring>

#include "guest_layout.h"
#include "stand_ins.h"
#include "win32_errors.h"
#include "win32_process.h"

namespace orvel::emu {

namespace win32 {

const char* ErrorText(std::uint32_t code) {
    switch (code) {
        case 0: return "The operation completed successfully.\r\n";
        case kErrorFileNotFound: return "The system cannot find the file specified.\r\n";
        case kErrorInvalidHandle: return "The handle is invalid.\r\n";
        case kErrorNotEnoughMemory: return "Not enough memory resources are available to process this command.\r\n";
        case kErrorBadLength: return "The program issued a command but the command length is incorrect.\r\n";
        case kErrorGenFailure: return "A device attached to the system is not functioning.\r\n";
        case kErrorInvalidParameter: return "The parameter is incorrect.\r\n";
        case kErrorInsufficientBuffer: return "The data area passed to a system call is too small.\r\n";
        case kErrorModNotFound: return "The specified module could not be found.\r\n";
        case kErrorProcNotFound: return "The specified procedure could not be found.\r\n";
        case kErrorNotOwner: return "Attempt to release mutex not owned by caller.\r\n";
        case kErrorTooManyPosts: return "Too many posts were made to a semaphore.\r\n";
        case kErrorInvalidAddress: return "Attempt to access invalid address.\r\n";
        case kErrorResourceTypeNotFound: return "The specified resource type cannot be found in the image file.\r\n";
        default: return nullptr;
    }
}

}  // namespace win32

namespace {

using A = const StandInArgs&;
using namespace win32;

constexpr std::uint32_t kTrue = 1, kFalse = 0, kInvalidHandleValue = 0xFFFFFFFF;

// GetStdHandle(STD_INPUT_HANDLE = -10, OUTPUT = -11, ERROR = -12).
constexpr std::uint32_t kStdHandles[3] = {0x00900004, 0x00900008, 0x0090000C};

int StdStream(std::uint32_t handle) {
    for (int n = 0; n < 3; ++n)
        if (kStdHandles[n] == handle) return n;
    return -1;
}

std::uint32_t GetStdHandle(Process& p, A a) {
    const std::uint32_t n = std::uint32_t(-10) - a[0];  // -10 -> 0, -11 -> 1, -12 -> 2
    if (n < 3) return kStdHandles[n];
    p.SetLastError(kErrorInvalidHandle);
    return kInvalidHandleValue;
}

// WriteFile(handle, data, size, written, overlapped): standard output and error only.
std::uint32_t WriteFile(Process& p, A a) {
    const int stream = StdStream(a[0]);
    if (stream != 1 && stream != 2) {
        p.SetLastError(kErrorInvalidHandle);
        if (a[3]) p.cpu().Write32(a[3], 0);
        return kFalse;
    }
    std::string text(a[2], '\0');
    if (a[2]) p.cpu().Read(a[1], text.data(), text.size());
    p.WriteOutput(stream, text);
    if (a[3]) p.cpu().Write32(a[3], a[2]);
    return kTrue;
}

std::uint32_t NoConsole(Process& p, A) {
    p.SetLastError(kErrorInvalidHandle);
    return kFalse;
}

// No console, so no Ctrl-C ever comes; the handler is accepted and never called.
std::uint32_t SetConsoleCtrlHandler(Process&, A) { return kTrue; }

// FormatMessageA(flags, source, id, language, buffer, size, arguments): the
// system's texts of the codes the stand-ins set, and plain strings.
std::uint32_t FormatMessageA(Process& p, A a) {
    constexpr std::uint32_t kAllocateBuffer = 0x100, kIgnoreInserts = 0x200, kFromString = 0x400,
                            kFromSystem = 0x1000, kMaxWidthMask = 0xFF;
    const std::uint32_t flags = a[0];
    std::string text;
    if (flags & kFromString) {
        text = p.cpu().ReadCString(a[1]);
        if (!(flags & kIgnoreInserts) && text.find('%') != std::string::npos) {
            p.SetLastError(kErrorInvalidParameter);  // inserts are not filled in here
            return 0;
        }
    } else if (const char* known = (flags & kFromSystem) ? ErrorText(a[2]) : nullptr) {
        text = known;
    } else {
        p.SetLastError(kErrorMessageNotFound);
        return 0;
    }
    if ((flags & kMaxWidthMask) == kMaxWidthMask && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);  // "ignore line breaks"
    const std::uint32_t length = std::uint32_t(text.size());
    std::uint32_t out = a[4];
    if (flags & kAllocateBuffer) {
        out = p.heap().Allocate(std::max(length + 1, a[5]), true);
        if (!out) {
            p.SetLastError(kErrorNotEnoughMemory);
            return 0;
        }
        p.cpu().Write32(a[4], out);
    } else if (a[5] < length + 1) {
        p.SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    p.cpu().Write(out, text.c_str(), length + 1);
    return length;
}

std::uint32_t LocalFree(Process& p, A a) {
    p.heap().Free(a[0]);
    return 0;
}

// GetModuleFileNameA(module, buffer, size): the path the module was loaded from.
std::uint32_t GetModuleFileNameA(Process& p, A a) {
    const Module* found = nullptr;
    for (const auto& m : p.Modules())
        if (a[0] == 0 ? p.IsProgram() && m == p.Modules().front() : m->base == a[0]) found = m.get();
    if (!found) {
        p.SetLastError(kErrorModNotFound);
        return 0;
    }
    const std::string& path = found->path;
    const std::uint32_t size = a[2];
    if (size == 0) {
        p.SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    if (path.size() >= size) {  // truncated and terminated, as Windows does
        p.cpu().Write(a[1], path.data(), size - 1);
        p.cpu().Write(a[1] + size - 1, "", 1);
        p.SetLastError(kErrorInsufficientBuffer);
        return size;
    }
    p.cpu().Write(a[1], path.c_str(), path.size() + 1);
    return std::uint32_t(path.size());
}

// Universal time, with no daylight saving: the same answer on every machine.
std::uint32_t GetTimeZoneInformation(Process& p, A a) {
    std::uint8_t utc[172] = {};
    p.cpu().Write(a[0], utc, sizeof utc);
    return 0;  // TIME_ZONE_ID_UNKNOWN
}

constexpr const char* k32 = "KERNEL32.dll";
constexpr CallKind S = CallKind::Stdcall;

}  // namespace

const std::vector<StandIn>& Kernel32ProgramStandIns() {
    static const std::vector<StandIn> table = {
        {k32, "FormatMessageA", S, 7, FormatMessageA},
        {k32, "GetConsoleMode", S, 2, NoConsole},
        {k32, "GetModuleFileNameA", S, 3, GetModuleFileNameA},
        {k32, "GetStdHandle", S, 1, GetStdHandle},
        {k32, "GetTimeZoneInformation", S, 1, GetTimeZoneInformation},
        {k32, "LocalFree", S, 1, LocalFree},
        {k32, "ReadConsoleInputA", S, 4, NoConsole},
        {k32, "SetConsoleCtrlHandler", S, 2, SetConsoleCtrlHandler},
        {k32, "SetConsoleMode", S, 2, NoConsole},
        {k32, "WriteFile", S, 5, WriteFile},
    };
    return table;
}

}  // namespace orvel::emu
