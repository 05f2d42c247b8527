// The simulated driver's state on Windows: a section of paging-file memory
// and a mutex beside it. A name (from ORVEL_SIM_SHARED) gives both a name in
// the session's namespace, so that every process that gives the same name
// maps the same state and takes the same lock, as they share a real driver;
// no name gives a section and a mutex of this process's own.
//
// A process that dies holding the mutex leaves it abandoned: the next waiter
// gets it with WAIT_ABANDONED and carries on, the state as the dead process
// left it (each driver call changes it in a few stores), as a kernel driver
// would after a crashed caller.
#include "state_region.h"

#include <windows.h>

namespace simdrv {
namespace {

// Kernel object names may not hold a backslash after the namespace prefix.
std::string ObjectName(const std::string& name, const char* kind) {
    std::string object = "Local\\orvel-sim-" + std::string(kind) + "-";
    for (char c : name) object += c == '\\' ? '_' : c;
    return object;
}

class Win32StateRegion final : public StateRegion {
public:
    Win32StateRegion(HANDLE section, HANDLE mutex, void* memory)
        : section_(section), mutex_(mutex), memory_(memory) {}
    ~Win32StateRegion() override {
        UnmapViewOfFile(memory_);
        CloseHandle(section_);
        CloseHandle(mutex_);
    }
    Win32StateRegion(const Win32StateRegion&) = delete;
    Win32StateRegion& operator=(const Win32StateRegion&) = delete;

    void* Memory() override { return memory_; }
    void Lock() override {
        // WAIT_OBJECT_0, or WAIT_ABANDONED: its owner died and it is ours now.
        WaitForSingleObject(mutex_, INFINITE);
    }
    void Unlock() override { ReleaseMutex(mutex_); }

private:
    HANDLE section_;
    HANDLE mutex_;
    void* memory_;
};

}  // namespace

std::unique_ptr<StateRegion> StateRegion::Open(const std::string& name, std::size_t size, bool& created) {
    const bool shared = !name.empty();
    const std::string sectionName = ObjectName(name, "state"), mutexName = ObjectName(name, "lock");
    HANDLE mutex = CreateMutexA(nullptr, FALSE, shared ? mutexName.c_str() : nullptr);
    if (mutex == nullptr) return nullptr;
    // A new section reads as zeros; "created" tells whether another process
    // had made it first.
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size),
                                        shared ? sectionName.c_str() : nullptr);
    created = section != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    void* memory = section ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, size) : nullptr;
    if (memory == nullptr) {
        if (section) CloseHandle(section);
        CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<Win32StateRegion>(section, mutex, memory);
}

}  // namespace simdrv
