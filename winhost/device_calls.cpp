// The host's device calls (CreateFileA, DeviceIoControl, CloseHandle): each
// goes to the simulated driver, as it would go to the WINDRVR driver through
// the kernel. The host keeps no last error: nothing on this side asks for it.
// Which driver serves them is chosen as the library loads (driver_choice.h).
#include <windows.h>

#include "driver_choice.h"
#include "kernel_services.h"

namespace kernel = orvel::sim::kernel;

namespace {
// Chosen by whichever comes first: the library's load, or the first open
// (the library's boards open the device as they are made, in an order among
// its files that nothing fixes). Later calls change nothing.
const bool chosenAtLoad = (orvel::sim::ServeChosenDriver(), true);
}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
    orvel::sim::ServeChosenDriver();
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
