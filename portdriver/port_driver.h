// The WINDRVR driver's part played on a Linux PC with real boards in it:
// the same device, control codes and records as the simulated driver, and
// the same transcript, but a registered range is the machine's own ports.
//
// Registering a range takes, for each port, the lock file that keeps our
// other programs off it, and the process's right to the ports (ioperm). It
// is refused (card handle 0) when /proc/ioports lists any of its ports for
// another driver, when it runs past port 0xFFFF, when another program of
// ours holds a port of it, or when it overlaps a range this process holds.
// A transfer moves one byte on a port of a range its handle registered, and
// on no other. Unregistering (or closing the handle) gives the ports and
// the locks back.
//
// A process without the right to the ports (not root, no CAP_SYS_RAWIO)
// cannot open the device, as a Windows machine without the driver: the
// library then reports the driver not open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver_protocol.h"
#include "kernel_driver.h"
#include "port_access.h"
#include "port_locks.h"
#include "transcript.h"

namespace orvel::ports {

struct PortDriverSettings {
    std::string ioports = "/proc/ioports";     // the kernel's list of claimed ranges
    std::string lockFolder = "/run/lock/orvel";
    // The defaults, or, for tests, the places ORVEL_PORTS_IOPORTS and
    // ORVEL_PORTS_LOCKS name.
    static PortDriverSettings FromEnvironment();
};

class PortDriver final : public sim::KernelDriver {
public:
    PortDriver(std::unique_ptr<PortAccess> access, PortDriverSettings settings);

    sim::Handle Open(const char* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                     std::uint32_t flags) override;
    bool Request(sim::Handle handle, std::uint32_t code, void* record, std::uint32_t recordSize,
                 const void* out, std::uint32_t outSize, bool overlapped) override;
    bool Close(sim::Handle handle) override;
    std::uint64_t RequestCount() const override;
    const char* Kind() const override { return "ports"; }

    std::vector<std::string> Transcript() const;   // one line per call, oldest first

private:
    struct Span {
        std::uint32_t first, length;
    };
    struct Card {
        std::uint32_t id;
        sim::Handle owner;
        std::vector<Span> spans;
        std::vector<PortLocks> locks;
    };

    bool MayReachPorts();
    bool Transfer(sim::Handle h, sim::TransferRecord& t, sim::Entry& e);
    sim::Outcome Register(sim::Handle h, sim::CardRecord& rec);
    sim::Outcome Refuse(const sim::CardItem& item, const std::string& why);
    bool Unregister(sim::Handle h, const sim::CardRecord& rec);
    void Release(Card& card);
    bool Holds(sim::Handle h, std::uint32_t port) const;

    std::unique_ptr<PortAccess> access_;
    PortDriverSettings settings_;
    mutable std::mutex mutex_;
    sim::Log log_;
    // Unknown until the first open, then kept: a refusal is said once, and
    // the library makes one driver per process, so once per process.
    int permitted_ = -1;
    bool toldHidden_ = false;
    std::map<sim::Handle, std::uint32_t> handles_;   // handle -> its transcript number
    std::vector<Card> cards_;
    sim::Handle nextHandle_ = 0x100;
    std::uint32_t opened_ = 0;
    std::uint32_t nextCard_ = 1;
    std::uint64_t requests_ = 0;
};

}  // namespace orvel::ports
