// The socket calls the server makes itself besides libmodbus's, the same on
// POSIX and Windows sockets. Client sockets are non-blocking: no call here
// waits on a client.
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
// "a.b.c.d" or "a.b.c.d/n", written plainly: decimal digits only, each byte
// 0..255, n 0..32; false when the text is not one.
bool ParseCidr(const std::string& text, Cidr& cidr);
bool ParseIpv4(const std::string& text, std::uint32_t& address);
std::string FormatIpv4(std::uint32_t address);

// The port a listening socket is bound to.
int LocalPort(int socket);
void SetNonBlocking(int socket);
// Limits what the system holds of replies a client has not taken yet.
void SetSendBuffer(int socket, int bytes);

// A connection waiting on `listener`, made non-blocking, and its peer's IPv4
// address (host order); -1 when there is none (any more: a connection reset
// before it was taken is gone without a trace).
int Accept(int listener, std::uint32_t& address);

constexpr int kWouldBlock = -1;   // Receive: nothing there now
constexpr int kFailed = -2;       // Receive: the connection is broken
// Up to `length` bytes: how many came, 0 when the peer closed, or one of the above.
int Receive(int socket, std::uint8_t* buffer, int length);
// The whole of `bytes` handed to the system at once, or false (nothing
// waited for: a client that takes no replies has a full buffer).
bool SendWhole(int socket, const std::uint8_t* bytes, int length);
void Close(int socket);

// Waits up to `timeoutMs` for one of `sockets` to become readable; returns
// how many are, and marks them in `readable` (same order).
int WaitReadable(const int* sockets, int count, unsigned char* readable, int timeoutMs);

}  // namespace orvel::modbus::net
