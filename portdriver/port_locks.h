// The lock files that keep two of our programs off one board: one file per
// port (not per range, so that two different but overlapping ranges meet on
// the ports they share), held with flock(LOCK_EX | LOCK_NB) for as long as
// the range is registered. The kernel drops a flock when its process ends,
// so a crashed program leaves nothing held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::ports {

class PortLocks {
public:
    PortLocks() = default;
    PortLocks(PortLocks&& other) noexcept : fds_(std::move(other.fds_)) { other.fds_.clear(); }
    PortLocks& operator=(PortLocks&& other) noexcept;
    ~PortLocks() { Release(); }

    // Takes the locks of [first, first + length) in `folder` (made if
    // missing); false, with nothing held and `why` said, if any is held
    // elsewhere or cannot be taken.
    bool Take(const std::string& folder, std::uint32_t first, std::uint32_t length, std::string& why);
    void Release();

    // The lock file of one port, as another program (or a person) finds it.
    static std::string File(const std::string& folder, std::uint32_t port);

private:
    std::vector<int> fds_;
};

}  // namespace orvel::ports
