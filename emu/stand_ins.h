// Stand-ins for the system functions orvel.dll imports: each exists because
// the DLL's import table names it (a test holds the tables to it). Each does
// what the Windows function does for a single-threaded process, in a few
// lines; the three the board traffic goes through (CreateFileA,
// DeviceIoControl, CloseHandle) hand over to the simulated driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::emu {

class Process;

// The arguments of a trapped call: 32-bit stack slots above the return address.
class StandInArgs {
public:
    StandInArgs(Process& process, std::uint32_t esp) : process_(process), esp_(esp) {}
    std::uint32_t operator[](int index) const;
    std::uint32_t AddressOf(int index) const { return esp_ + 4 + 4 * std::uint32_t(index); }

private:
    Process& process_;
    std::uint32_t esp_;
};

enum class CallKind {
    Stdcall,  // callee removes its arguments (KERNEL32)
    Cdecl,    // caller removes them (msvcrt)
    Data,     // an exported variable: `function` returns its guest address
};

struct StandIn {
    const char* dll;
    const char* name;
    CallKind kind;
    int argCount;  // stdcall: bytes removed = 4 * argCount
    std::uint32_t (*function)(Process&, const StandInArgs&);
};

// One table per DLL and subject; FindStandIn looks through them all.
const std::vector<StandIn>& Kernel32StandIns();  // the driver, locks, memory, modules
const std::vector<StandIn>& MsvcrtStandIns();    // start-up, memory, strings, messages to stderr
// Matches the DLL name case-insensitively, the function name exactly.
const StandIn* FindStandIn(const std::string& dll, const std::string& name);
// Names as Windows compares DLL names and version keys: ignoring ASCII case.
bool SameName(std::string_view x, std::string_view y);
// GetModuleHandle's answer for a system DLL, or 0; and the DLL a handle names, or null.
std::uint32_t SystemDllHandle(const std::string& name);
const char* SystemDllAt(std::uint32_t handle);

// Sets up the msvcrt data objects (_iob) in guest memory.
void PrepareMsvcrtData(Process& process);

}  // namespace orvel::emu
