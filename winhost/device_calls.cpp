// The host's device calls (CreateFileA, DeviceIoControl, CloseHandle): each
// goes to the simulated driver, as it would go to the WINDRVR driver through
// the kernel. The host keeps no last error: nothing on this side asks for it.
#include <windows.h>

#include "kernel_services.h"

namespace kernel = orvel::sim::kernel;

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
    std::uint32_t error = 0;
    return kernel::ProgramHandle(
        kernel::CreateFile(path, access, share, security, disposition, flags, templateFile, error));
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                            DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    std::uint32_t error = 0;
    return kernel::DeviceIoControl(kernel::DriverHandle(device), code, in, inSize, out, outSize,
                                   bytesReturned, overlapped, error);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    std::uint32_t error = 0;
    return kernel::CloseHandle(kernel::DriverHandle(handle), error);
}
