#include "server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <modbus/modbus-tcp.h>
#include <modbus/modbus.h>

namespace orvel::modbus {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 100;   // how often the loop looks at the stop flag and the clocks

struct Client {
    int socket;
    std::uint32_t address;
    Clock::time_point lastRequest;
};

double SecondsSince(Clock::time_point then, Clock::time_point now) {
    return std::chrono::duration<double>(now - then).count();
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

bool Allowed(const std::vector<net::Cidr>& allow, std::uint32_t address) {
    if (allow.empty()) return true;
    for (const auto& cidr : allow)
        if (cidr.Contains(address)) return true;
    return false;
}

}  // namespace

int RunServer(const ServerOptions& options, const std::atomic<bool>& stop, const LogLine& log,
              const std::function<void(int port)>& listening, ServerCounts* countsOut) {
    ServerCounts counts;
    modbus_t* ctx = modbus_new_tcp(options.listenAddress.c_str(), options.port);
    if (!ctx) {
        log("cannot listen on " + options.listenAddress + ": not an IPv4 address");
        return 1;
    }
    const int listener = modbus_tcp_listen(ctx, options.maxClients);
    if (listener < 0) {
        log("cannot listen on " + options.listenAddress + ":" + std::to_string(options.port) + ": " +
            modbus_strerror(errno));
        modbus_free(ctx);
        return 1;
    }
    // A request that starts must arrive whole soon: one slow client cannot hold the others.
    modbus_set_indication_timeout(ctx, 1, 0);
    modbus_set_byte_timeout(ctx, 0, 500000);
    if (listening) listening(net::LocalPort(listener));

    Gateway gateway(options.gateway);
    std::vector<Client> clients;
    auto drop = [&](std::size_t i, const std::string& why) {
        log("client " + net::FormatIpv4(clients[i].address) + " dropped: " + why);
        net::Close(clients[i].socket);
        clients.erase(clients.begin() + static_cast<long>(i));
        ++counts.droppedClients;
    };
    Clock::time_point lastRequest = Clock::now();
    bool safeState = false;

    while (!stop.load()) {
        std::vector<int> sockets{listener};
        for (const auto& c : clients) sockets.push_back(c.socket);
        std::vector<unsigned char> readable(sockets.size());
        net::WaitReadable(sockets.data(), static_cast<int>(sockets.size()), readable.data(), kPollMs);
        const Clock::time_point now = Clock::now();

        // Requests first (the last client first, so that dropping one leaves the
        // others' places); one request at a time reaches the library.
        for (std::size_t i = sockets.size() - 1; i >= 1; --i) {
            if (!readable[i]) continue;
            const std::size_t c = i - 1;
            modbus_set_socket(ctx, clients[c].socket);
            std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
            const int length = modbus_receive(ctx, request);
            if (length < 0) {
                if (errno == ECONNRESET) {   // the client closed its end
                    net::Close(clients[c].socket);
                    clients.erase(clients.begin() + static_cast<long>(c));
                } else {
                    drop(c, std::string("bad frame (") + modbus_strerror(errno) + ")");
                }
                continue;
            }
            if (length == 0) continue;
            const Outcome outcome = gateway.Answer(ctx, request, length);
            ++counts.requests;
            lastRequest = clients[c].lastRequest = now;
            safeState = false;
            if (outcome == Outcome::Malformed) drop(c, "malformed frame");
            else if (outcome == Outcome::SendFailed) drop(c, "reply not sent");
        }
        modbus_set_socket(ctx, -1);

        if (readable[0]) {
            int server = listener;
            const int socket = modbus_tcp_accept(ctx, &server);
            modbus_set_socket(ctx, -1);
            std::uint32_t address = 0;
            if (socket >= 0) {
                if (!net::PeerAddress(socket, address) || !Allowed(options.allow, address)) {
                    log("connection from " + net::FormatIpv4(address) + " refused: not in --allow");
                    net::Close(socket);
                    ++counts.refusedConnections;
                } else if (static_cast<int>(clients.size()) >= options.maxClients) {
                    log("connection from " + net::FormatIpv4(address) + " refused: " +
                        std::to_string(options.maxClients) + " clients already");
                    net::Close(socket);
                    ++counts.refusedConnections;
                } else {
                    clients.push_back({socket, address, now});
                }
            }
        }

        for (std::size_t c = clients.size(); c-- > 0;)
            if (SecondsSince(clients[c].lastRequest, now) > options.idleTimeout)
                drop(c, "idle for " + Seconds(options.idleTimeout));

        if (options.commTimeout > 0 && !safeState && SecondsSince(lastRequest, now) > options.commTimeout) {
            gateway.SafeStateAll();
            safeState = true;
            log("no request for " + Seconds(options.commTimeout) + ": boards in the safe state (outputs and watchdog disabled, relays open)");
        }
    }

    for (const auto& c : clients) net::Close(c.socket);
    if (options.safeOnExit) {
        gateway.SafeStateAll();
        log("boards left in the safe state");
    }
    net::Close(listener);
    modbus_free(ctx);
    if (countsOut) *countsOut = counts;
    return 0;
}

}  // namespace orvel::modbus
