// The driver's state on Windows: a section of paging-file memory and a mutex
// beside it. A named region gives both a name in the session's namespace
// ("Local\orvel-sim-NAME", "Local\orvel-sim-NAME-lock"), so that every
// process that opens the same name maps the same state and takes the same
// lock, as they would share a real driver; the section lasts while a process
// has it open. A private region has a section and a mutex without names.
//
// The section starts with a header that records the state's size, written
// by the process that makes it while it holds the mutex, so another process
// never sees a section half made.
//
// A process that dies holding the mutex leaves it abandoned: the next waiter
// gets it with WAIT_ABANDONED and carries on with the state as it was left,
// as a kernel driver would after a crashed caller.
#include "state_region.h"

#include <windows.h>

#include <stdexcept>

namespace orvel::sim {
namespace {

struct Header {
    std::uint64_t stateSize;
};
// The header rounded up, so the state after it is aligned for anything.
constexpr std::size_t kStateOffset = (sizeof(Header) + 63) / 64 * 64;

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": Windows error " + std::to_string(GetLastError()));
}

// Kernel object names may hold no backslash after the namespace's.
std::string ObjectName(const std::string& name) {
    std::string object = "Local\\orvel-sim-";
    for (char c : name) object += c == '\\' ? '_' : c;
    return object;
}

class Region final : public StateRegion {
public:
    Region(HANDLE section, HANDLE mutex, void* view, bool shared)
        : section_(section), mutex_(mutex), view_(view), shared_(shared) {}
    ~Region() override {
        UnmapViewOfFile(view_);
        CloseHandle(section_);
        CloseHandle(mutex_);
    }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    void* Memory() override { return static_cast<unsigned char*>(view_) + kStateOffset; }
    bool Shared() const override { return shared_; }
    // WAIT_OBJECT_0, or WAIT_ABANDONED: its owner died and it is ours now.
    void Lock() override { WaitForSingleObject(mutex_, INFINITE); }
    void Unlock() override { ReleaseMutex(mutex_); }

private:
    HANDLE section_;
    HANDLE mutex_;
    void* view_;
    bool shared_;
};

}  // namespace

std::unique_ptr<StateRegion> StateRegion::Open(const std::string& name, std::size_t size, bool& created) {
    const bool shared = !name.empty();
    const std::string object = ObjectName(name), lock = object + "-lock";
    const std::size_t length = kStateOffset + size;

    HANDLE mutex = CreateMutexA(nullptr, FALSE, shared ? lock.c_str() : nullptr);
    if (mutex == nullptr) throw SystemError("cannot make the mutex " + lock);
    // Held while the section is made or looked at: its maker writes the header.
    WaitForSingleObject(mutex, INFINITE);
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(length),
                                        shared ? object.c_str() : nullptr);
    created = section != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    void* view = section ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    std::string failure;
    if (section == nullptr) {
        failure = SystemError("cannot make " + object).what();
    } else if (view == nullptr) {
        failure = SystemError("cannot map " + object).what();
    } else if (created) {
        static_cast<Header*>(view)->stateSize = size;
    } else if (static_cast<Header*>(view)->stateSize != size) {
        failure = object + " has another size: made by another build of the simulated driver; "
                           "end the processes that use it or choose another name";
    }
    ReleaseMutex(mutex);
    if (!failure.empty()) {
        if (view) UnmapViewOfFile(view);
        if (section) CloseHandle(section);
        CloseHandle(mutex);
        throw std::runtime_error(failure);
    }
    return std::make_unique<Region>(section, mutex, view, shared);
}

// A section goes with the last process that has it open: nothing stays to remove.
void StateRegion::Remove(const std::string&) {}

std::uint32_t StateRegion::ProcessId() { return GetCurrentProcessId(); }

bool StateRegion::ProcessAlive(std::uint32_t id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;   // someone else's: it runs
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

}  // namespace orvel::sim
