// How the port driver reaches the machine's I/O ports: claiming a range for
// the process and moving one byte. Behind an interface so that tests put a
// recording stand-in here and never touch a real port.
#pragma once

#include <cstdint>
#include <memory>

namespace orvel::ports {

class PortAccess {
public:
    virtual ~PortAccess() = default;
    // Grants (on) or gives back (off) this process's right to the ports
    // [first, first + length); 0 or the errno of the refusal.
    virtual int Claim(std::uint32_t first, std::uint32_t length, bool on) = 0;
    virtual std::uint8_t In(std::uint16_t port) = 0;
    virtual void Out(std::uint16_t port, std::uint8_t byte) = 0;
};

// The machine's own ports, through ioperm and inb/outb.
std::unique_ptr<PortAccess> MachinePorts();

}  // namespace orvel::ports
