// The kernel's part of the three services a program calls to reach the
// driver (CreateFileA, DeviceIoControl, CloseHandle): what it checks before
// it hands a call to the driver being served (the simulated driver, or the
// benchmarks' null driver), what it gives back, and the
// error number a failed call leaves for GetLastError. The host library's
// stand-in services and the Windows simulated driver's exports are thin
// wrappers over these, so both behave alike.
#pragma once

#include <cstdint>

#include "kernel_driver.h"

namespace orvel::sim::kernel {

// Windows error numbers, as the kernel reports them for the device.
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorInvalidParameter = 87;

// A driver handle as a program sees it (INVALID_HANDLE_VALUE for none), and back.
inline void* ProgramHandle(Handle h) {
    return reinterpret_cast<void*>(h == kInvalidHandle ? ~std::uintptr_t(0) : std::uintptr_t(h));
}
inline Handle DriverHandle(const void* h) { return Handle(reinterpret_cast<std::uintptr_t>(h)); }

inline Handle CreateFile(const char* path, std::uint32_t access, std::uint32_t share,
                         const void* security, std::uint32_t disposition, std::uint32_t flags,
                         const void* templateFile, std::uint32_t& error) {
    // The driver's device takes neither security attributes nor a template.
    if (security != nullptr || templateFile != nullptr) {
        error = kErrorInvalidParameter;
        return kInvalidHandle;
    }
    const Handle h = ServingDriver().Open(path, access, share, disposition, flags);
    error = h == kInvalidHandle ? kErrorFileNotFound : 0;
    return h;
}

inline bool DeviceIoControl(Handle device, std::uint32_t code, void* in, std::uint32_t inSize,
                            void* out, std::uint32_t outSize, std::uint32_t* bytesReturned,
                            const void* overlapped, std::uint32_t& error) {
    const bool ok = ServingDriver().Request(device, code, in, inSize, out, outSize, overlapped != nullptr);
    // Stored as a kernel stores it: one aligned word, atomically. Callers may
    // share the word between threads and never read it. The record is the answer.
    if (bytesReturned) __atomic_store_n(bytesReturned, ok ? inSize : 0, __ATOMIC_RELAXED);
    error = ok ? 0 : kErrorGenFailure;
    return ok;
}

inline bool CloseHandle(Handle handle, std::uint32_t& error) {
    const bool ok = ServingDriver().Close(handle);
    error = ok ? 0 : kErrorInvalidHandle;
    return ok;
}

}  // namespace orvel::sim::kernel
