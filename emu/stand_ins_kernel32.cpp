// KERNEL32 stand-ins (stdcall: each removes its own arguments).
#include <algorithm>
#include <cctype>

#include "emu_error.h"
#include "guest_format.h"
#include "guest_layout.h"
#include "simdriver/sim_driver.h"
#include "stand_ins.h"
#include "win32_errors.h"
#include "win32_process.h"

namespace orvel::emu {

namespace {

using A = const StandInArgs&;

constexpr std::uint32_t kTrue = 1, kFalse = 0;
using namespace win32;
constexpr std::uint32_t kInfinite = 0xFFFFFFFF, kWaitTimeout = 0x102, kWaitFailed = 0xFFFFFFFF;
constexpr std::uint32_t kHeapZeroMemory = 0x08;

// --- files and the driver ---------------------------------------------------

std::uint32_t OpenFile(Process& p, const std::string& path, A a) {
    // As the host build's kernel services: the device takes neither security
    // attributes nor a template file.
    if (a[3] || a[6]) {
        p.SetLastError(kErrorInvalidParameter);
        return orvel::sim::kInvalidHandle;
    }
    orvel::sim::Handle h = orvel::sim::TheDriver().Open(path.c_str(), a[1], a[2], a[4], a[5]);
    p.SetLastError(h == orvel::sim::kInvalidHandle ? kErrorFileNotFound : 0);
    return h;
}

std::uint32_t CreateFileA(Process& p, A a) { return OpenFile(p, p.cpu().ReadCString(a[0]), a); }

std::uint32_t CreateFileW(Process& p, A a) {
    return OpenFile(p, NarrowAscii(p.cpu().ReadWString(a[0])), a);
}

// The input record goes to the driver and comes back answered in place.
std::uint32_t DeviceIoControl(Process& p, A a) {
    std::uint32_t handle = a[0], code = a[1], in = a[2], inSize = a[3], out = a[4], outSize = a[5],
                  returned = a[6], overlapped = a[7];
    std::vector<std::uint8_t> record(inSize), outCopy(std::max<std::uint32_t>(outSize, 1));
    if (in) p.cpu().Read(in, record.data(), inSize);
    const void* outHost = nullptr;
    if (out == in && out) {
        outHost = record.data();
    } else if (out) {
        p.cpu().TryRead(out, outCopy.data(), outSize);
        outHost = outCopy.data();
    }
    bool ok = orvel::sim::TheDriver().Request(handle, code, in ? record.data() : nullptr, inSize, outHost, outSize,
                                          overlapped != 0);
    if (in) p.cpu().Write(in, record.data(), inSize);
    if (returned) p.cpu().Write32(returned, ok ? inSize : 0);  // the record is the answer
    p.SetLastError(ok ? 0 : kErrorGenFailure);
    return ok ? kTrue : kFalse;
}

std::uint32_t CloseHandle(Process& p, A a) {
    StandInState& k = p.standIns();
    if (k.semaphores.erase(a[0]) || k.mutexes.erase(a[0]) || k.sections.erase(a[0]) || k.processes.erase(a[0]))
        return kTrue;
    bool ok = orvel::sim::TheDriver().Close(a[0]);
    if (!ok) p.SetLastError(kErrorInvalidHandle);
    return ok ? kTrue : kFalse;
}

// --- errors, process and thread --------------------------------------------

std::uint32_t GetLastError(Process& p, A) { return p.LastError(); }
std::uint32_t SetLastError(Process& p, A a) {
    p.SetLastError(a[0]);
    return 0;
}
std::uint32_t GetCurrentProcess(Process&, A) { return 0xFFFFFFFF; }
std::uint32_t GetCurrentThread(Process&, A) { return 0xFFFFFFFE; }
std::uint32_t GetCurrentProcessId(Process&, A) { return layout::kProcessId; }
std::uint32_t GetCurrentThreadId(Process&, A) { return layout::kThreadId; }
std::uint32_t ReturnTrue(Process&, A) { return kTrue; }
std::uint32_t ReturnZero(Process&, A) { return 0; }

// A program may end itself; a DLL under test may not.
[[noreturn]] std::uint32_t ExitProcess(Process& p, A a) {
    if (p.IsProgram()) throw ProcessExit{a[0]};
    throw GuestFault("the DLL ended the process (exit code " + std::to_string(a[0]) + ")");
}
[[noreturn]] std::uint32_t TerminateProcess(Process& p, A a) {
    if (p.IsProgram() && a[0] == 0xFFFFFFFF) throw ProcessExit{a[1]};
    throw GuestFault("the DLL terminated the process (exit code " + std::to_string(a[1]) + ")");
}

// A console program's start-up asks how it was started: nothing to tell.
std::uint32_t GetStartupInfo(Process& p, A a) {
    std::uint8_t info[68] = {68};  // cb, then all zero
    p.cpu().Write(a[0], info, sizeof info);
    return 0;
}
[[noreturn]] std::uint32_t RaiseException(Process&, A a) {
    throw GuestFault("the DLL raised exception " + Hex(a[0]) + ", which nothing here handles");
}

std::uint32_t OutputDebugStringA(Process& p, A a) {
    p.WriteOutput(2, "[debug] " + p.cpu().ReadCString(a[0]) + "\n");
    return 0;
}

// --- time (deterministic: every call moves the clock a little) --------------

std::uint32_t GetTickCount(Process& p, A) { return p.standIns().tickCount += 16; }

std::uint32_t GetSystemTimeAsFileTime(Process& p, A a) {
    std::uint64_t t = 132223104000000000ull + std::uint64_t(p.standIns().tickCount += 16) * 10000;  // 2020-01-01 on
    p.cpu().Write(a[0], &t, 8);
    return 0;
}

std::uint32_t QueryPerformanceCounter(Process& p, A a) {
    std::uint64_t t = std::uint64_t(p.standIns().tickCount += 16) * 10000;
    p.cpu().Write(a[0], &t, 8);
    return kTrue;
}

std::uint32_t QueryPerformanceFrequency(Process& p, A a) {
    std::uint64_t f = 10000000;
    p.cpu().Write(a[0], &f, 8);
    return kTrue;
}

// --- critical sections: one thread, so only ownership is tracked ------------
// Layout: DebugInfo, LockCount, RecursionCount, OwningThread, LockSemaphore, SpinCount.

std::uint32_t InitializeCriticalSection(Process& p, A a) {
    const std::uint32_t fresh[6] = {0, 0xFFFFFFFF, 0, 0, 0, 0};
    p.cpu().Write(a[0], fresh, sizeof fresh);
    return kTrue;
}

std::uint32_t EnterCriticalSection(Process& p, A a) {
    std::uint32_t cs[6];
    p.cpu().Read(a[0], cs, sizeof cs);
    if (cs[2] > 0 && cs[3] != layout::kThreadId)
        throw GuestFault("critical section " + Hex(a[0]) + " is held by another thread");
    cs[1] += 1;
    cs[2] += 1;
    cs[3] = layout::kThreadId;
    p.cpu().Write(a[0], cs, sizeof cs);
    return kTrue;
}

std::uint32_t LeaveCriticalSection(Process& p, A a) {
    std::uint32_t cs[6];
    p.cpu().Read(a[0], cs, sizeof cs);
    if (cs[2] == 0 || cs[3] != layout::kThreadId)
        throw GuestFault("LeaveCriticalSection on " + Hex(a[0]) + ", which this thread does not hold");
    cs[1] -= 1;
    if (--cs[2] == 0) cs[3] = 0;
    p.cpu().Write(a[0], cs, sizeof cs);
    return 0;
}

// --- thread-local storage slots (in the thread block) -----------------------

std::uint32_t TlsSlot(std::uint32_t index) { return layout::kTeb + layout::kTebTlsSlots + 4 * index; }

std::uint32_t TlsAlloc(Process& p, A) {
    for (int i = 0; i < layout::kTlsSlotCount; ++i) {
        if (!(p.standIns().tlsSlotsInUse >> i & 1)) {
            p.standIns().tlsSlotsInUse |= std::uint64_t(1) << i;
            p.cpu().Write32(TlsSlot(i), 0);
            return std::uint32_t(i);
        }
    }
    return 0xFFFFFFFF;
}

bool ValidTls(Process& p, std::uint32_t index) {
    if (index < std::uint32_t(layout::kTlsSlotCount) && (p.standIns().tlsSlotsInUse >> index & 1)) return true;
    p.SetLastError(kErrorInvalidParameter);
    return false;
}

std::uint32_t TlsFree(Process& p, A a) {
    if (!ValidTls(p, a[0])) return kFalse;
    p.standIns().tlsSlotsInUse &= ~(std::uint64_t(1) << a[0]);
    return kTrue;
}

std::uint32_t TlsGetValue(Process& p, A a) {
    if (!ValidTls(p, a[0])) return 0;
    p.SetLastError(0);
    return p.cpu().Read32(TlsSlot(a[0]));
}

std::uint32_t TlsSetValue(Process& p, A a) {
    if (!ValidTls(p, a[0])) return kFalse;
    p.cpu().Write32(TlsSlot(a[0]), a[1]);
    return kTrue;
}

// --- semaphores (the C++ runtime's mutexes) ---------------------------------

std::uint32_t CreateSemaphore(Process& p, A a) {
    std::uint32_t handle = p.standIns().nextObjectHandle;
    p.standIns().nextObjectHandle += 4;
    p.standIns().semaphores[handle] = {std::int32_t(a[1]), std::int32_t(a[2])};
    return handle;
}

std::uint32_t ReleaseSemaphore(Process& p, A a) {
    auto it = p.standIns().semaphores.find(a[0]);
    if (it == p.standIns().semaphores.end()) {
        p.SetLastError(kErrorInvalidHandle);
        return kFalse;
    }
    if (std::int64_t(it->second.count) + std::int32_t(a[1]) > it->second.maximum) {
        p.SetLastError(kErrorTooManyPosts);
        return kFalse;
    }
    if (a[2]) p.cpu().Write32(a[2], std::uint32_t(it->second.count));
    it->second.count += std::int32_t(a[1]);
    return kTrue;
}

std::uint32_t NewHandle(Process& p) {
    std::uint32_t handle = p.standIns().nextObjectHandle;
    p.standIns().nextObjectHandle += 4;
    return handle;
}

// --- mutexes and memory sections: one process, so a name shares nothing ------

std::uint32_t CreateMutex(Process& p, A a) {
    std::uint32_t handle = NewHandle(p);
    p.standIns().mutexes[handle] = a[1] ? 1 : 0;
    p.SetLastError(0);
    return handle;
}

std::uint32_t ReleaseMutex(Process& p, A a) {
    auto it = p.standIns().mutexes.find(a[0]);
    if (it == p.standIns().mutexes.end() || it->second == 0) {
        p.SetLastError(it == p.standIns().mutexes.end() ? kErrorInvalidHandle : kErrorNotOwner);
        return kFalse;
    }
    --it->second;
    return kTrue;
}

// Only sections backed by memory (no file handle); the view is made on the heap, zeroed.
std::uint32_t CreateFileMapping(Process& p, A a) {
    if (a[0] != 0xFFFFFFFF || a[3] != 0 || a[4] == 0) {
        p.SetLastError(kErrorInvalidParameter);
        return 0;
    }
    std::uint32_t handle = NewHandle(p);
    p.standIns().sections[handle] = {a[4], 0};
    p.SetLastError(0);
    return handle;
}

std::uint32_t MapViewOfFile(Process& p, A a) {
    auto it = p.standIns().sections.find(a[0]);
    if (it == p.standIns().sections.end() || a[2] != 0 || a[3] >= it->second.size) {
        p.SetLastError(it == p.standIns().sections.end() ? kErrorInvalidHandle : kErrorInvalidParameter);
        return 0;
    }
    if (!it->second.view) it->second.view = p.heap().Allocate(it->second.size, true);
    if (!it->second.view) p.SetLastError(kErrorNotEnoughMemory);
    return it->second.view ? it->second.view + a[3] : 0;
}

// The one process there is can be opened; any other is gone.
std::uint32_t OpenProcess(Process& p, A a) {
    if (a[2] != layout::kProcessId) {
        p.SetLastError(kErrorInvalidParameter);
        return 0;
    }
    std::uint32_t handle = NewHandle(p);
    p.standIns().processes[handle] = true;
    return handle;
}

std::uint32_t WaitForSingleObject(Process& p, A a) {
    if (auto m = p.standIns().mutexes.find(a[0]); m != p.standIns().mutexes.end()) {
        ++m->second;  // a single thread always gets it (recursively)
        return 0;
    }
    if (p.standIns().processes.count(a[0])) {  // the process waits on itself: still running
        if (a[1] == kInfinite) throw GuestFault("deadlock: the process waits forever for its own end");
        return kWaitTimeout;
    }
    auto it = p.standIns().semaphores.find(a[0]);
    if (it == p.standIns().semaphores.end()) {
        p.SetLastError(kErrorInvalidHandle);
        return kWaitFailed;
    }
    if (it->second.count > 0) {
        --it->second.count;
        return 0;
    }
    if (a[1] == kInfinite)
        throw GuestFault("deadlock: waits forever on semaphore " + Hex(a[0]) + " in a single-threaded process");
    return kWaitTimeout;
}

// --- memory -------------------------------------------------------------------

std::uint32_t VirtualQuery(Process& p, A a) {
    if (a[2] < 28) {
        p.SetLastError(kErrorBadLength);
        return 0;
    }
    std::uint32_t base, size, allocationBase, type;
    std::uint32_t protection = p.PageProtection(a[0], &base, &size, &allocationBase, &type);
    constexpr std::uint32_t kMemCommit = 0x1000, kMemFree = 0x10000, kPageExecuteWriteCopy = 0x80;
    constexpr std::uint32_t kMemImage = 0x1000000;
    std::uint32_t allocationProtection = type == kMemImage ? kPageExecuteWriteCopy : protection;
    std::uint32_t info[7] = {base, allocationBase, allocationProtection, size,
                             type ? kMemCommit : kMemFree, protection, type};
    p.cpu().Write(a[1], info, sizeof info);
    return sizeof info;
}

std::uint32_t VirtualProtect(Process& p, A a) {
    std::uint32_t old = 0;
    if (!p.ChangeProtection(a[0], a[1], a[2], &old)) {
        p.SetLastError(kErrorInvalidAddress);
        return kFalse;
    }
    if (a[3]) p.cpu().Write32(a[3], old);
    return kTrue;
}

std::uint32_t GetProcessHeap(Process&, A) { return layout::kHeap; }
std::uint32_t HeapAlloc(Process& p, A a) { return p.heap().Allocate(a[2], a[1] & kHeapZeroMemory); }
std::uint32_t HeapReAlloc(Process& p, A a) { return p.heap().Reallocate(a[2], a[3]); }
std::uint32_t HeapSize(Process& p, A a) { return p.heap().SizeOf(a[2]); }
std::uint32_t HeapFree(Process& p, A a) {
    p.heap().Free(a[2]);
    return kTrue;
}

// --- modules --------------------------------------------------------------------

std::string NarrowName(Process& p, std::uint32_t address, bool wide) {
    return wide ? NarrowAscii(p.cpu().ReadWString(address)) : p.cpu().ReadCString(address);
}

std::uint32_t FindModule(Process& p, std::uint32_t name, bool wide) {
    if (!name) return p.IsProgram() ? p.Base() : layout::kExeBase;
    std::uint32_t module = p.ModuleHandle(NarrowName(p, name, wide));
    if (!module) p.SetLastError(kErrorModNotFound);
    return module;
}

std::uint32_t GetModuleHandleA(Process& p, A a) { return FindModule(p, a[0], false); }
std::uint32_t GetModuleHandleW(Process& p, A a) { return FindModule(p, a[0], true); }
std::uint32_t LoadLibraryA(Process& p, A a) { return a[0] ? FindModule(p, a[0], false) : 0; }
std::uint32_t LoadLibraryW(Process& p, A a) { return a[0] ? FindModule(p, a[0], true) : 0; }

std::uint32_t GetProcAddress(Process& p, A a) {
    std::uint32_t module = a[0], which = a[1];
    bool byOrdinal = which < 0x10000;
    std::uint32_t address = p.ProcAddress(module, byOrdinal ? std::string() : p.cpu().ReadCString(which), which);
    if (!address) p.SetLastError(kErrorProcNotFound);
    return address;
}

// --- text conversion: code pages are treated as Latin-1 ----------------------

std::uint32_t MultiByteToWideChar(Process& p, A a) {
    std::uint32_t src = a[2], dst = a[4], dstLen = a[5];
    std::string text = std::int32_t(a[3]) < 0 ? p.cpu().ReadCString(src) + '\0' : std::string(a[3], '\0');
    if (std::int32_t(a[3]) >= 0) p.cpu().Read(src, text.data(), text.size());
    if (dstLen == 0) return std::uint32_t(text.size());
    if (dstLen < text.size()) {
        p.SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    std::u16string wide(text.begin(), text.end());
    for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
    p.cpu().Write(dst, wide.data(), 2 * wide.size());
    return std::uint32_t(wide.size());
}

std::uint32_t WideCharToMultiByte(Process& p, A a) {
    std::uint32_t src = a[2], dst = a[4], dstLen = a[5], usedDefault = a[7];
    std::u16string wide;
    if (std::int32_t(a[3]) < 0) {
        wide = p.cpu().ReadWString(src) + u'\0';
    } else {
        wide.resize(a[3]);
        p.cpu().Read(src, wide.data(), 2 * wide.size());
    }
    std::string text;
    bool replaced = false;
    for (char16_t c : wide) {
        replaced |= c > 0xFF;
        text.push_back(c > 0xFF ? '?' : char(c));
    }
    if (usedDefault) p.cpu().Write32(usedDefault, replaced);
    if (dstLen == 0) return std::uint32_t(text.size());
    if (dstLen < text.size()) {
        p.SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    p.cpu().Write(dst, text.data(), text.size());
    return std::uint32_t(text.size());
}

constexpr const char* k32 = "KERNEL32.dll";
constexpr CallKind S = CallKind::Stdcall;

}  // namespace

const std::vector<StandIn>& Kernel32StandIns() {
    static const std::vector<StandIn> table = {
        {k32, "CloseHandle", S, 1, CloseHandle},
        {k32, "CreateFileA", S, 7, CreateFileA},
        {k32, "CreateFileW", S, 7, CreateFileW},
        {k32, "CreateFileMappingA", S, 6, CreateFileMapping},
        {k32, "CreateMutexA", S, 3, CreateMutex},
        {k32, "CreateSemaphoreA", S, 4, CreateSemaphore},
        {k32, "CreateSemaphoreW", S, 4, CreateSemaphore},
        {k32, "DeleteCriticalSection", S, 1, ReturnZero},
        {k32, "DeviceIoControl", S, 8, DeviceIoControl},
        {k32, "DisableThreadLibraryCalls", S, 1, ReturnTrue},
        {k32, "EnterCriticalSection", S, 1, EnterCriticalSection},
        {k32, "ExitProcess", S, 1, ExitProcess},
        {k32, "FreeLibrary", S, 1, ReturnTrue},
        {k32, "GetCurrentProcess", S, 0, GetCurrentProcess},
        {k32, "GetCurrentProcessId", S, 0, GetCurrentProcessId},
        {k32, "GetCurrentThread", S, 0, GetCurrentThread},
        {k32, "GetCurrentThreadId", S, 0, GetCurrentThreadId},
        {k32, "GetLastError", S, 0, GetLastError},
        {k32, "GetModuleHandleA", S, 1, GetModuleHandleA},
        {k32, "GetModuleHandleW", S, 1, GetModuleHandleW},
        {k32, "GetProcAddress", S, 2, GetProcAddress},
        {k32, "GetProcessHeap", S, 0, GetProcessHeap},
        {k32, "GetStartupInfoA", S, 1, GetStartupInfo},
        {k32, "GetSystemTimeAsFileTime", S, 1, GetSystemTimeAsFileTime},
        {k32, "GetTickCount", S, 0, GetTickCount},
        {k32, "HeapAlloc", S, 3, HeapAlloc},
        {k32, "HeapFree", S, 3, HeapFree},
        {k32, "HeapReAlloc", S, 4, HeapReAlloc},
        {k32, "HeapSize", S, 3, HeapSize},
        {k32, "InitializeCriticalSection", S, 1, InitializeCriticalSection},
        {k32, "InitializeCriticalSectionAndSpinCount", S, 2, InitializeCriticalSection},
        {k32, "IsDBCSLeadByteEx", S, 2, ReturnZero},
        {k32, "IsDebuggerPresent", S, 0, ReturnZero},
        {k32, "LeaveCriticalSection", S, 1, LeaveCriticalSection},
        {k32, "LoadLibraryA", S, 1, LoadLibraryA},
        {k32, "LoadLibraryW", S, 1, LoadLibraryW},
        {k32, "MapViewOfFile", S, 5, MapViewOfFile},
        {k32, "MultiByteToWideChar", S, 6, MultiByteToWideChar},
        {k32, "OpenProcess", S, 3, OpenProcess},
        {k32, "OutputDebugStringA", S, 1, OutputDebugStringA},
        {k32, "QueryPerformanceCounter", S, 1, QueryPerformanceCounter},
        {k32, "QueryPerformanceFrequency", S, 1, QueryPerformanceFrequency},
        {k32, "RaiseException", S, 4, RaiseException},
        {k32, "ReleaseMutex", S, 1, ReleaseMutex},
        {k32, "ReleaseSemaphore", S, 3, ReleaseSemaphore},
        {k32, "SetLastError", S, 1, SetLastError},
        {k32, "SetUnhandledExceptionFilter", S, 1, ReturnZero},
        {k32, "Sleep", S, 1, ReturnZero},
        {k32, "TerminateProcess", S, 2, TerminateProcess},
        {k32, "TlsAlloc", S, 0, TlsAlloc},
        {k32, "TlsFree", S, 1, TlsFree},
        {k32, "TlsGetValue", S, 1, TlsGetValue},
        {k32, "TlsSetValue", S, 2, TlsSetValue},
        {k32, "TryEnterCriticalSection", S, 1, EnterCriticalSection},
        {k32, "UnmapViewOfFile", S, 1, ReturnTrue},
        {k32, "VirtualProtect", S, 4, VirtualProtect},
        {k32, "VirtualQuery", S, 3, VirtualQuery},
        {k32, "WaitForSingleObject", S, 2, WaitForSingleObject},
        {k32, "WideCharToMultiByte", S, 8, WideCharToMultiByte},
    };
    return table;
}

}  // namespace orvel::emu
