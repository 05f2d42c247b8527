/*
 * Parses and formats IPv4 addresses and CIDR networks as host-order 32-bit numbers, and wraps the
 * socket calls the server needs so that Winsock and POSIX look alike. Accepted client sockets are
 * limited to IPv4 peers and set non-blocking. Receive then tells "nothing yet" apart from failure,
 * SendWhole succeeds only when one send takes the whole frame, and WaitReadable waits on several
 * sockets with select.
 */
#include "net.h"

#include <cstdio>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLength = int;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
#endif

namespace orvel::modbus::net {

namespace {

// 1 to `maxDigits` decimal digits, nothing else, at most `max`.
bool ParseDecimal(const std::string& text, unsigned maxDigits, unsigned max, unsigned& value) {
    // The digit limit stops the value from overflowing before the final check: "256" with max 255
    // fails, while "007" passes as 7.
    if (text.empty() || text.size() > maxDigits) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value <= max;
}

bool WouldBlock() {
#ifdef _WIN32
    return WSAGetLastError() == WSAEWOULDBLOCK;
#else
    // EINTR is counted with would-block, so an interrupted call is retried later instead of
    // dropping the client.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
#endif
}

}  // namespace

bool ParseIpv4(const std::string& text, std::uint32_t& address) {
    address = 0;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = i < 3 ? text.find('.', start) : text.size();
        unsigned byte;
        if (dot == std::string::npos || !ParseDecimal(text.substr(start, dot - start), 3, 255, byte)) return false;
        address = address << 8 | byte;
        start = dot + 1;
    }
    return true;
}

std::string FormatIpv4(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

bool ParseCidr(const std::string& text, Cidr& cidr) {
    const auto slash = text.find('/');
    std::uint32_t address;
    // With no slash, substr takes the whole text and the prefix stays 32, a single host.
    if (!ParseIpv4(text.substr(0, slash), address)) return false;
    unsigned bits = 32;
    if (slash != std::string::npos && !ParseDecimal(text.substr(slash + 1), 2, 32, bits)) return false;
    cidr.mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    cidr.network = address & cidr.mask;
    return true;
}

int LocalPort(int socket) {
    sockaddr_in local{};
    SocketLength length = sizeof local;
    // Returns -1 on failure; otherwise the port in host order.
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    return ntohs(local.sin_port);
}

void SetNonBlocking(int socket) {
#ifdef _WIN32
    u_long on = 1;
    ioctlsocket(socket, FIONBIO, &on);
#else
    // The other file status flags are kept.
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
#endif
}

void SetSendBuffer(int socket, int bytes) {
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

int Accept(int listener, std::uint32_t& address) {
    sockaddr_in peer{};
    SocketLength length = sizeof peer;
    const auto socket = accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
#ifdef _WIN32
    if (socket == INVALID_SOCKET) return -1;
#else
    if (socket < 0) return -1;
#endif
    // A peer that is not IPv4 is closed at once and reported like a failed accept.
    if (peer.sin_family != AF_INET) {
        Close(static_cast<int>(socket));
        return -1;
    }
    address = ntohl(peer.sin_addr.s_addr);
    SetNonBlocking(static_cast<int>(socket));
    return static_cast<int>(socket);
}

int Receive(int socket, std::uint8_t* buffer, int length) {
    const int got = static_cast<int>(recv(socket, reinterpret_cast<char*>(buffer), length, 0));
    // 0 is returned as is: the peer closed the connection.
    if (got >= 0) return got;
    return WouldBlock() ? kWouldBlock : kFailed;
}

bool SendWhole(int socket, const std::uint8_t* bytes, int length) {
#ifdef _WIN32
    const int flags = 0;
#else
    const int flags = MSG_NOSIGNAL;
#endif
    // A partial send counts as failure. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    return static_cast<int>(send(socket, reinterpret_cast<const char*>(bytes), length, flags)) == length;
}

int WaitReadable(const int* sockets, int count, unsigned char* readable, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    int highest = -1;
    for (int i = 0; i < count; ++i) {
        FD_SET(sockets[i], &set);
        if (sockets[i] > highest) highest = sockets[i];
    }
    // 1500 ms becomes 1 s and 500000 µs.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = select(highest + 1, &set, nullptr, nullptr, &timeout);
    // On a timeout or a select error, every flag is 0 and the call returns 0.
    for (int i = 0; i < count; ++i) readable[i] = ready > 0 && FD_ISSET(sockets[i], &set);
    return ready < 0 ? 0 : ready;
}

void Close(int socket) {
#ifdef _WIN32
    closesocket(socket);
#else
    close(socket);
#endif
}

}  // namespace orvel::modbus::net
