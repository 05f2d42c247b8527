/*
 * Runs a Modbus TCP server loop around one libmodbus context. libmodbus opens the listening
 * socket, but each client's frames are assembled here on non-blocking sockets, and only a whole
 * frame is handed to the Gateway, with the context pointed at that client's socket for the reply.
 * Each turn works out the earliest deadline and waits for readable sockets up to it. It then reads
 * at most one frame per client, accepts at most one connection, drops late or idle clients, and
 * checks the comm-loss time-out. The lastRequest time and the safeState flag are shared by all
 * clients, so any answered request re-arms the safe state.
 */
#include "server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <modbus/modbus-tcp.h>
#include <modbus/modbus.h>

namespace orvel::modbus {

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// The longest the loop sleeps before it looks at the stop flag again.
constexpr auto kLongestWait = std::chrono::milliseconds(50);

// Per-connection state kept across turns: have and length persist, so one frame may come over
// several reads and several turns.
struct Client {
    int socket;
    std::uint32_t address;
    Clock::time_point lastRequest;
    Clock::time_point frameStart;     // when the first byte of `frame` came
    std::uint8_t frame[MODBUS_TCP_MAX_ADU_LENGTH];
    int have = 0;                     // bytes of the frame received so far
    int length = 0;                   // the whole frame's, once its header is in
};

// Formats seconds for log lines with %g, so 0.3 gives "0.3 s" and 60 gives "60 s".
std::string Text(double seconds) {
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

Clock::duration After(double seconds) { return std::chrono::duration_cast<Clock::duration>(Seconds(seconds)); }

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
    // Non-blocking, so an Accept after the wait returns at once when the connection vanished in
    // between; the port is reported only after listen, so with port 0 the caller learns the one
    // the system chose.
    net::SetNonBlocking(listener);
    if (listening) listening(net::LocalPort(listener));

    Gateway gateway(options.gateway, log);
    std::vector<Client> clients;
    clients.reserve(static_cast<std::size_t>(options.maxClients));
    // An empty reason marks a peer that closed its end: it is closed with no log line and no
    // droppedClients count. Erasing shifts later clients down one place, so every caller walks the
    // list from its end.
    auto drop = [&](std::size_t i, const std::string& why) {
        if (!why.empty()) {
            log("client " + net::FormatIpv4(clients[i].address) + " dropped: " + why);
            ++counts.droppedClients;
        }
        net::Close(clients[i].socket);
        clients.erase(clients.begin() + static_cast<long>(i));
    };
    Clock::time_point lastRequest = Clock::now();
    // Set once the safe state has fired, so it fires once per silence; any answered request clears
    // it.
    bool safeState = false;

    while (!stop.load()) {
        // Sleep until a socket has something, or the next deadline, whichever is first.
        Clock::time_point now = Clock::now();
        Clock::time_point wake = now + kLongestWait;
        // Example: with a 1 s comm time-out and the last request 0.97 s ago, wake moves from 50 ms
        // to 30 ms ahead, so the safe state is not late by a whole sleep.
        if (options.commTimeout > 0 && !safeState) wake = std::min(wake, lastRequest + After(options.commTimeout));
        for (const auto& c : clients) {
            wake = std::min(wake, c.lastRequest + After(options.idleTimeout));
            if (c.have > 0) wake = std::min(wake, c.frameStart + After(options.frameDeadline));
        }
        std::vector<int> sockets{listener};
        for (const auto& c : clients) sockets.push_back(c.socket);
        std::vector<unsigned char> readable(sockets.size());
        // Rounded up, so a remainder under a millisecond waits 1 ms rather than 0 and the loop
        // does not spin; a deadline already passed gives 0.
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration(0)));
        net::WaitReadable(sockets.data(), static_cast<int>(sockets.size()), readable.data(),
                          static_cast<int>(waitMs.count()));
        now = Clock::now();

        // At most one frame of each client per turn, read as far as it goes
        // without waiting (the last client first, so that dropping one
        // leaves the others' places).
        for (std::size_t i = sockets.size() - 1; i >= 1; --i) {
            if (!readable[i]) continue;
            // sockets[0] is the listener, so sockets[i] belongs to clients[i - 1]; only clients at
            // higher indices can have been erased this turn, so this mapping still holds.
            const std::size_t ci = i - 1;
            Client& c = clients[ci];
            // The header, then the rest its length announces: two reads at most.
            enum { Partial, Whole, Dropped } frame = Partial;
            while (frame == Partial) {
                // Before the header is complete, only the rest of the header is asked for; after
                // it, only the rest of the announced length, so no byte of a following frame is
                // read into this one.
                const int want = c.have < kMbapBytes ? kMbapBytes - c.have : c.length - c.have;
                const int got = net::Receive(c.socket, c.frame + c.have, want);
                if (got == net::kWouldBlock) break;
                if (got == 0 || got == net::kFailed) {   // the client closed or reset its end
                    drop(ci, "");
                    frame = Dropped;
                    break;
                }
                if (c.have == 0) c.frameStart = now;
                c.have += got;
                // The length is taken exactly when the header completes, and a FrameLength of 0
                // drops the client.
                if (c.have == kMbapBytes && (c.length = FrameLength(c.frame)) == 0) {
                    drop(ci, "bad frame header (protocol id or length)");
                    frame = Dropped;
                } else if (c.have >= kMbapBytes && c.have == c.length) {
                    frame = Whole;
                }
            }
            if (frame != Whole) continue;

            // The one shared context is pointed at this client only for the answer and then
            // detached, so a reply cannot go out on another client's socket.
            modbus_set_socket(ctx, c.socket);
            const Outcome outcome = gateway.Answer(ctx, c.frame, c.have);
            modbus_set_socket(ctx, -1);
            c.have = 0;
            ++counts.requests;
            // The clocks restart and the safe state is re-armed even when the outcome then drops
            // this client.
            lastRequest = c.lastRequest = now;
            safeState = false;
            if (outcome == Outcome::Malformed) drop(ci, "malformed frame");
            else if (outcome == Outcome::SendFailed)
                drop(ci, "replies not taken (its send buffer is full)");
        }

        if (readable[0]) {
            std::uint32_t address = 0;
            const int socket = net::Accept(listener, address);
            if (socket < 0) {
                // gone before it was taken: nothing to refuse or log
            } else if (!Allowed(options.allow, address)) {
                log("connection from " + net::FormatIpv4(address) + " refused: not in --allow");
                net::Close(socket);
                ++counts.refusedConnections;
            } else if (static_cast<int>(clients.size()) >= options.maxClients) {
                log("connection from " + net::FormatIpv4(address) + " refused: " +
                    std::to_string(options.maxClients) + " clients already");
                net::Close(socket);
                ++counts.refusedConnections;
            } else {
                // A small send buffer lets a client that takes no replies fill it soon, so
                // SendWhole fails and the client is dropped rather than waited on.
                net::SetSendBuffer(socket, kSendBufferBytes);
                Client client;
                client.socket = socket;
                client.address = address;
                client.lastRequest = now;
                clients.push_back(client);
            }
        }

        now = Clock::now();
        // Walked from the end, so erasing one client does not skip the next.
        for (std::size_t c = clients.size(); c-- > 0;) {
            if (clients[c].have > 0 && now - clients[c].frameStart >= After(options.frameDeadline))
                drop(c, "frame not whole " + Text(options.frameDeadline) + " after its first byte");
            else if (now - clients[c].lastRequest >= After(options.idleTimeout))
                drop(c, "idle for " + Text(options.idleTimeout));
        }

        // With commTimeout 0 this never fires.
        if (options.commTimeout > 0 && !safeState && now - lastRequest >= After(options.commTimeout)) {
            gateway.SafeStateAll();
            safeState = true;
            log("no request for " + Text(options.commTimeout) +
                ": boards in the safe state (outputs and watchdog disabled, relays open)");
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
