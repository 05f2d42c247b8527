// Where the simulated driver's state lives: private memory of this process,
// or a named region every process that opens the same name shares, with a
// lock that works across processes. One implementation per platform
// (state_region_posix.cpp, state_region_win32.cpp).
//
// Changed from the sketch first agreed: the class is abstract (each
// platform file derives its private and its shared region from it), and it
// adds Shared(), Remove(), ProcessId() and ProcessAlive(), so that the
// driver can say whether it shares its state and close the handles of a
// process that died.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orvel::sim {

class StateRegion {
public:
    // `name` empty: private memory of this process. Otherwise the named region
    // shared by every process that opens the same name; `created` says
    // whether this call made it (the caller then initialises the state).
    // Memory comes zeroed when made. Throws std::runtime_error when a named
    // region cannot be had (or has another size: another build made it).
    static std::unique_ptr<StateRegion> Open(const std::string& name, std::size_t size, bool& created);
    virtual ~StateRegion() = default;

    virtual void* Memory() = 0;
    virtual bool Shared() const = 0;
    // Recovers a lock whose owner died holding it: the state stays as it was left.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // Removes the named region, so the next Open makes it afresh (processes
    // that have it open keep theirs). Where a region goes with its last
    // user, as on Windows, there is nothing to do.
    static void Remove(const std::string& name);

    // This process, as the platform numbers it, and whether a process still runs.
    static std::uint32_t ProcessId();
    static bool ProcessAlive(std::uint32_t id);
};

// Holds a region's lock for a scope.
class RegionLock {
public:
    explicit RegionLock(StateRegion& region) : region_(region) { region_.Lock(); }
    ~RegionLock() { region_.Unlock(); }
    RegionLock(const RegionLock&) = delete;
    RegionLock& operator=(const RegionLock&) = delete;

private:
    StateRegion& region_;
};

}  // namespace orvel::sim
