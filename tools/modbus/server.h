// The Modbus TCP server: listens, takes at most a few clients at once,
// assembles each client's frames itself on non-blocking sockets and hands
// every whole frame to the gateway, one at a time. Nothing in the loop waits
// on a client, so the clocks (frame deadline, idle and comm-loss time-outs)
// and the stop flag are looked at every few tens of milliseconds whatever
// the clients do. docs/modbus.md says why it is built this way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gateway.h"
#include "net.h"

namespace orvel::modbus {

struct ServerOptions {
    std::string listenAddress = "127.0.0.1";
    int port = 1502;                      // 0: any free port (tests)
    std::vector<net::Cidr> allow;         // empty: every address
    int maxClients = 8;
    double idleTimeout = 60;              // seconds without a request before a client is dropped
    double commTimeout = 0;               // seconds without any request before the safe state; 0: never
    double frameDeadline = 1;             // seconds from a frame's first byte to its last
    bool safeOnExit = false;
    GatewayOptions gateway;
};

// What the system may hold of replies one client has not taken: past it the
// client is dropped. Sixty-odd of the largest replies.
constexpr int kSendBufferBytes = 16 * 1024;

struct ServerCounts {
    std::uint64_t requests = 0;
    std::uint64_t refusedConnections = 0;   // not in --allow, or too many clients
    std::uint64_t droppedClients = 0;       // malformed or late frame, idle, replies not taken
};

using LogLine = std::function<void(const std::string&)>;

// Serves until `stop` turns true. `listening` is told the port once the
// socket listens. Returns 0, or 1 when the address cannot be listened on.
int RunServer(const ServerOptions& options, const std::atomic<bool>& stop, const LogLine& log,
              const std::function<void(int port)>& listening = nullptr, ServerCounts* counts = nullptr);

}  // namespace orvel::modbus
