// ioperm rather than /dev/port: one system call per range when the board is
// placed, after which every byte is a single in/out instruction; /dev/port
// costs a system call (lseek and read or write) for every byte the board moves.
#include "port_access.h"

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ORVEL_HAS_PORTS 1
#endif

namespace orvel::ports {
namespace {

class MachinePortAccess final : public PortAccess {
public:
    int Claim(std::uint32_t first, std::uint32_t length, bool on) override {
#ifdef ORVEL_HAS_PORTS
        return ioperm(first, length, on ? 1 : 0) == 0 ? 0 : errno;
#else
        (void)first, (void)length, (void)on;
        return ENOSYS;   // no I/O port space on this processor
#endif
    }
    std::uint8_t In(std::uint16_t port) override {
#ifdef ORVEL_HAS_PORTS
        return inb(port);
#else
        (void)port;
        return 0xFF;
#endif
    }
    void Out(std::uint16_t port, std::uint8_t byte) override {
#ifdef ORVEL_HAS_PORTS
        outb(byte, port);
#else
        (void)port, (void)byte;
#endif
    }
};

}  // namespace

std::unique_ptr<PortAccess> MachinePorts() { return std::make_unique<MachinePortAccess>(); }

}  // namespace orvel::ports
