// Stand-ins for the system functions a DLL or a console program imports.
// Each one does what the Windows function does for a single-threaded process,
// in a few lines; the three the board traffic goes through (CreateFileA,
// DeviceIoControl, CloseHandle) hand over to the simulated driver.
#pragma once

#include <cstdint>
#include <map>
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

// What the stand-ins keep between calls; the process holds it for them.
struct StandInState {
    std::uint64_t tlsSlotsInUse = 0;  // bit per TlsAlloc slot
    struct Semaphore {
        std::int32_t count, maximum;
    };
    std::map<std::uint32_t, Semaphore> semaphores;
    std::map<std::uint32_t, std::uint32_t> mutexes;  // handle -> times held by the one thread
    struct Section {
        std::uint32_t size, view;  // view: guest address once mapped, else 0
    };
    std::map<std::uint32_t, Section> sections;        // file mappings backed by memory
    std::map<std::uint32_t, bool> processes;          // OpenProcess handles (this process only)
    std::uint32_t nextObjectHandle = 0x00A00004;  // far from the driver's handles
    std::uint32_t tickCount = 1000;
    // A program's arguments and environment as msvcrt hands them out (guest
    // addresses, made on first use).
    std::uint32_t argc = 0, argv = 0, environment = 0, commandLine = 0;
    // Files a program opened for reading (msvcrt descriptors 3 and up): the
    // whole file, read when opened, and the FILEs made for them.
    struct OpenFile {
        std::string bytes;
        std::uint64_t position = 0;
        int pushedBack = -1;  // ungetc's character, or -1
    };
    std::map<std::uint32_t, OpenFile> files;      // descriptor -> file
    std::map<std::uint32_t, std::uint32_t> streams;  // guest FILE -> descriptor
    std::uint32_t nextDescriptor = 3;
};

// One table per DLL and subject; FindStandIn looks through them all.
const std::vector<StandIn>& Kernel32StandIns();         // threads, memory, modules, the driver
const std::vector<StandIn>& Kernel32ProgramStandIns();  // a program's console, file name, messages
const std::vector<StandIn>& MsvcrtStandIns();           // start-up, memory, strings, locale
const std::vector<StandIn>& MsvcrtStdioStandIns();      // streams, file descriptors, files
const std::vector<StandIn>& MsvcrtTextStandIns();       // character classes, collation, time formats
const std::vector<StandIn>& VersionStandIns();          // version resources
const std::vector<StandIn>& SimDriverStandIns();
// Matches the DLL name case-insensitively, the function name exactly.
const StandIn* FindStandIn(const std::string& dll, const std::string& name);
// True for a system DLL (KERNEL32, msvcrt, VERSION; any case), which the
// stand-ins always replace; other stand-ins serve only where no such DLL is found.
bool IsSystemDll(const std::string& name);
// Names as Windows compares DLL names and version keys: ignoring ASCII case.
bool SameName(std::string_view x, std::string_view y);
// GetModuleHandle's answer for a system DLL, or 0; and the DLL a handle names, or null.
std::uint32_t SystemDllHandle(const std::string& name);
const char* SystemDllAt(std::uint32_t handle);

// Sets up the msvcrt data objects (_iob, errno, locale strings) in guest memory.
void PrepareMsvcrtData(Process& process);

}  // namespace orvel::emu
