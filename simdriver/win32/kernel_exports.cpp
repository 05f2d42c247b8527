// The three kernel services of the simulated orvel.dll in bin/sim: its
// import table binds CreateFileA, DeviceIoControl and CloseHandle to these
// exports (kernel_binding.def), so the unchanged library code reaches the
// simulated driver instead of the kernel. Failures leave the error number a
// real kernel would for GetLastError.
#include <windows.h>

#include "kernel_services.h"

namespace kernel = orvel::sim::kernel;

namespace {
template <typename T>
T WithLastError(T result, std::uint32_t error) {
    SetLastError(error);
    return result;
}
}  // namespace

extern "C" {

HANDLE WINAPI OrvelSimCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                  LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                  HANDLE templateFile) {
    std::uint32_t error = 0;
    const orvel::sim::Handle h =
        kernel::CreateFile(path, access, share, security, disposition, flags, templateFile, error);
    return WithLastError(kernel::ProgramHandle(h), error);
}

BOOL WINAPI OrvelSimDeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                    DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "a DWORD is the driver's 32-bit word");
    std::uint32_t error = 0;
    const bool ok = kernel::DeviceIoControl(kernel::DriverHandle(device), code, in, inSize, out, outSize,
                                            reinterpret_cast<std::uint32_t*>(bytesReturned),
                                            overlapped, error);
    return WithLastError<BOOL>(ok, error);
}

BOOL WINAPI OrvelSimCloseHandle(HANDLE handle) {
    std::uint32_t error = 0;
    const bool ok = kernel::CloseHandle(kernel::DriverHandle(handle), error);
    return WithLastError<BOOL>(ok, error);
}

}  // extern "C"
