// KERNEL32 stand-ins (stdcall: each removes its own arguments).
#include <algorithm>
#include <cctype>

#include "emu_error.h"
#include "guest_layout.h"
#include "simdriver/sim_driver.h"
#include "stand_ins.h"
#include "win32_errors.h"
#include "win32_process.h"

namespace orvel::emu {

namespace {

using A = const StandInArgs&;

// Win32 BOOL values, returned to the guest in EAX.
constexpr std::uint32_t kTrue = 1, kFalse = 0;
using namespace win32;

// --- files and the driver ---------------------------------------------------

std::uint32_t OpenFile(Process& p, const std::string& path, A a) {
    // As the host build's kernel services: the device takes neither security
    // attributes nor a template file.
    if (a[3] || a[6]) {
        // Rejected before the driver is asked, so nothing is opened.
        p.SetLastError(kErrorInvalidParameter);
        return orvel::sim::kInvalidHandle;
    }
    // The path, access, share mode, creation disposition and flags go to the simulated driver
    // unchanged; the returned handle is the guest's handle.
    orvel::sim::Handle h = orvel::sim::TheDriver().Open(path.c_str(), a[1], a[2], a[4], a[5]);
    // Any failed open reports file-not-found; a successful one clears the last error.
    p.SetLastError(h == orvel::sim::kInvalidHandle ? kErrorFileNotFound : 0);
    return h;
}

std::uint32_t CreateFileA(Process& p, A a) { return OpenFile(p, p.cpu().ReadCString(a[0]), a); }

// The input record goes to the driver and comes back answered in place.
std::uint32_t DeviceIoControl(Process& p, A a) {
    // The eight stdcall arguments in DeviceIoControl's order.
    std::uint32_t handle = a[0], code = a[1], in = a[2], inSize = a[3], out = a[4], outSize = a[5],
                  returned = a[6], overlapped = a[7];
    // At least one byte keeps outCopy.data() pointing at storage even when outSize is 0.
    std::vector<std::uint8_t> record(inSize), outCopy(std::max<std::uint32_t>(outSize, 1));
    if (in) p.cpu().Read(in, record.data(), inSize);
    const void* outHost = nullptr;
    // When output and input share one buffer, the driver sees the same host copy for both.
    if (out == in && out) {
        outHost = record.data();
    } else if (out) {
        p.cpu().TryRead(out, outCopy.data(), outSize);
        outHost = outCopy.data();
    }
    bool ok = orvel::sim::TheDriver().Request(handle, code, in ? record.data() : nullptr, inSize, outHost, outSize,
                                          overlapped != 0);
    // Only the input record is copied back to guest memory, which is where the answer lands.
    if (in) p.cpu().Write(in, record.data(), inSize);
    // On success the returned count is the input size, for example 24 bytes in gives 24 back; on
    // failure it is 0.
    if (returned) p.cpu().Write32(returned, ok ? inSize : 0);  // the record is the answer
    p.SetLastError(ok ? 0 : kErrorGenFailure);
    return ok ? kTrue : kFalse;
}

std::uint32_t CloseHandle(Process& p, A a) {
    bool ok = orvel::sim::TheDriver().Close(a[0]);
    // The last error is set only on failure.
    if (!ok) p.SetLastError(kErrorInvalidHandle);
    return ok ? kTrue : kFalse;
}

// --- errors ------------------------------------------------------------------

std::uint32_t GetLastError(Process& p, A) { return p.LastError(); }
std::uint32_t ReturnTrue(Process&, A) { return kTrue; }
std::uint32_t ReturnZero(Process&, A) { return 0; }

// --- critical sections: one thread, so only ownership is tracked ------------
// Layout: DebugInfo, LockCount, RecursionCount, OwningThread, LockSemaphore, SpinCount.

std::uint32_t InitializeCriticalSection(Process& p, A a) {
    // LockCount -1 marks the section free; every other field starts at 0.
    const std::uint32_t fresh[6] = {0, 0xFFFFFFFF, 0, 0, 0, 0};
    p.cpu().Write(a[0], fresh, sizeof fresh);
    return kTrue;
}

std::uint32_t EnterCriticalSection(Process& p, A a) {
    std::uint32_t cs[6];
    p.cpu().Read(a[0], cs, sizeof cs);
    // Re-entry by the owning thread is allowed; a section held by any other thread id is a guest
    // fault, since nothing else could ever release it.
    if (cs[2] > 0 && cs[3] != layout::kThreadId)
        throw GuestFault("critical section " + Hex(a[0]) + " is held by another thread");
    // Example: a fresh section entered once has LockCount 0, RecursionCount 1 and this thread as
    // owner; entered twice, 1 and 2.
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
    // Ownership is dropped only when the last nested enter is left.
    if (--cs[2] == 0) cs[3] = 0;
    p.cpu().Write(a[0], cs, sizeof cs);
    return 0;
}

// --- thread-local storage slots (in the thread block; none is allocated) ---

std::uint32_t TlsGetValue(Process& p, A a) {
    // Indexes past the slot array in the thread block are refused, as Windows refuses them.
    if (a[0] >= std::uint32_t(layout::kTlsSlotCount)) {
        p.SetLastError(kErrorInvalidParameter);
        return 0;
    }
    p.SetLastError(0);
    // Slot n is 4 bytes at kTeb + kTebTlsSlots + 4n, so slot 2 is 8 bytes past the array start.
    return p.cpu().Read32(layout::kTeb + layout::kTebTlsSlots + 4 * a[0]);
}

// --- memory -------------------------------------------------------------------

std::uint32_t VirtualQuery(Process& p, A a) {
    // 28 bytes is the 32-bit MEMORY_BASIC_INFORMATION: seven 32-bit fields.
    if (a[2] < 28) {
        p.SetLastError(kErrorBadLength);
        return 0;
    }
    std::uint32_t base, size, allocationBase, type;
    std::uint32_t protection = p.PageProtection(a[0], &base, &size, &allocationBase, &type);
    constexpr std::uint32_t kMemCommit = 0x1000, kMemFree = 0x10000, kPageExecuteWriteCopy = 0x80;
    constexpr std::uint32_t kMemImage = 0x1000000;
    // Image memory reports PAGE_EXECUTE_WRITECOPY as its allocation protection; other memory
    // repeats the current one.
    std::uint32_t allocationProtection = type == kMemImage ? kPageExecuteWriteCopy : protection;
    // Field order: BaseAddress, AllocationBase, AllocationProtect, RegionSize, State, Protect,
    // Type; a zero type means no range holds the address, reported as free.
    std::uint32_t info[7] = {base, allocationBase, allocationProtection, size,
                             type ? kMemCommit : kMemFree, protection, type};
    p.cpu().Write(a[1], info, sizeof info);
    return sizeof info;
}

std::uint32_t VirtualProtect(Process& p, A a) {
    std::uint32_t old = 0;
    // Failure covers any range the process cannot change, reported as an invalid address.
    if (!p.ChangeProtection(a[0], a[1], a[2], &old)) {
        p.SetLastError(kErrorInvalidAddress);
        return kFalse;
    }
    // The old protection is stored only when the guest gave a place for it.
    if (a[3]) p.cpu().Write32(a[3], old);
    return kTrue;
}

// --- modules --------------------------------------------------------------------

// No name: the program, which is the host.
std::uint32_t FindModule(Process& p, std::uint32_t name) {
    if (!name) return layout::kExeBase;
    std::uint32_t module = p.ModuleHandle(p.cpu().ReadCString(name));
    if (!module) p.SetLastError(kErrorModNotFound);
    return module;
}

std::uint32_t GetModuleHandleA(Process& p, A a) { return FindModule(p, a[0]); }
// A null name opens nothing and returns 0 without setting the last error.
std::uint32_t LoadLibraryA(Process& p, A a) { return a[0] ? FindModule(p, a[0]) : 0; }

std::uint32_t GetProcAddress(Process& p, A a) {
    std::uint32_t module = a[0], which = a[1];
    // As in Windows, a value whose high word is zero is an ordinal, not a name pointer.
    bool byOrdinal = which < 0x10000;
    // By ordinal the name is empty and `which` carries the ordinal; by name the string is read
    // from guest memory.
    std::uint32_t address = p.ProcAddress(module, byOrdinal ? std::string() : p.cpu().ReadCString(which), which);
    if (!address) p.SetLastError(kErrorProcNotFound);
    return address;
}

constexpr const char* k32 = "KERNEL32.dll";
constexpr CallKind S = CallKind::Stdcall;

}  // namespace

const std::vector<StandIn>& Kernel32StandIns() {
    static const std::vector<StandIn> table = {
        {k32, "CloseHandle", S, 1, CloseHandle},
        {k32, "CreateFileA", S, 7, CreateFileA},
        {k32, "DeleteCriticalSection", S, 1, ReturnZero},
        {k32, "DeviceIoControl", S, 8, DeviceIoControl},
        {k32, "EnterCriticalSection", S, 1, EnterCriticalSection},
        {k32, "FreeLibrary", S, 1, ReturnTrue},
        {k32, "GetLastError", S, 0, GetLastError},
        {k32, "GetModuleHandleA", S, 1, GetModuleHandleA},
        {k32, "GetProcAddress", S, 2, GetProcAddress},
        {k32, "InitializeCriticalSection", S, 1, InitializeCriticalSection},
        {k32, "LeaveCriticalSection", S, 1, LeaveCriticalSection},
        {k32, "LoadLibraryA", S, 1, LoadLibraryA},
        {k32, "Sleep", S, 1, ReturnZero},
        {k32, "TlsGetValue", S, 1, TlsGetValue},
        {k32, "VirtualProtect", S, 4, VirtualProtect},
        {k32, "VirtualQuery", S, 3, VirtualQuery},
    };
    return table;
}

}  // namespace orvel::emu
