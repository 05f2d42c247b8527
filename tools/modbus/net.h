// The few socket calls the server makes itself besides libmodbus's, the same
// on POSIX and Windows sockets.
#pragma once

#include <cstdint>
#include <string>

namespace orvel::modbus::net {

// An IPv4 network, as `--allow 192.168.1.0/24` gives it.
struct Cidr {
    std::uint32_t network = 0;   // host order
    std::uint32_t mask = 0;
    bool Contains(std::uint32_t address) const { return (address & mask) == network; }
};
// "a.b.c.d" or "a.b.c.d/n"; false when the text is not one.
bool ParseCidr(const std::string& text, Cidr& cidr);
bool ParseIpv4(const std::string& text, std::uint32_t& address);
std::string FormatIpv4(std::uint32_t address);

// The peer's IPv4 address (host order) of a connected socket; false if none.
bool PeerAddress(int socket, std::uint32_t& address);
// The port a listening socket is bound to.
int LocalPort(int socket);
// Reads exactly `length` bytes, waiting at most `timeoutMs` for each; false on
// a time-out, an error or the peer's close.
bool ReadExactly(int socket, std::uint8_t* buffer, int length, int timeoutMs);
void Close(int socket);

// Waits up to `timeoutMs` for one of `sockets` to become readable; returns
// how many are, and marks them in `readable` (same order).
int WaitReadable(const int* sockets, int count, unsigned char* readable, int timeoutMs);

}  // namespace orvel::modbus::net
