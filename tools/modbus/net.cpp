#include "net.h"

#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLength = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
#endif

namespace orvel::modbus::net {

bool ParseIpv4(const std::string& text, std::uint32_t& address) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    address = a << 24 | b << 16 | c << 8 | d;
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
    if (!ParseIpv4(text.substr(0, slash), address)) return false;
    unsigned bits = 32;
    if (slash != std::string::npos) {
        const std::string prefix = text.substr(slash + 1);
        char tail;
        if (prefix.empty() || prefix.size() > 2 || std::sscanf(prefix.c_str(), "%u%c", &bits, &tail) != 1 ||
            bits > 32)
            return false;
    }
    cidr.mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    cidr.network = address & cidr.mask;
    return true;
}

bool PeerAddress(int socket, std::uint32_t& address) {
    sockaddr_in peer{};
    SocketLength length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return false;
    address = ntohl(peer.sin_addr.s_addr);
    return true;
}

int LocalPort(int socket) {
    sockaddr_in local{};
    SocketLength length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    return ntohs(local.sin_port);
}

int WaitReadable(const int* sockets, int count, unsigned char* readable, int timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    int highest = -1;
    for (int i = 0; i < count; ++i) {
        FD_SET(sockets[i], &set);
        if (sockets[i] > highest) highest = sockets[i];
    }
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = select(highest + 1, &set, nullptr, nullptr, &timeout);
    for (int i = 0; i < count; ++i) readable[i] = ready > 0 && FD_ISSET(sockets[i], &set);
    return ready < 0 ? 0 : ready;
}

bool ReadExactly(int socket, std::uint8_t* buffer, int length, int timeoutMs) {
    while (length > 0) {
        unsigned char readable;
        if (WaitReadable(&socket, 1, &readable, timeoutMs) == 0) return false;
        const int got = static_cast<int>(recv(socket, reinterpret_cast<char*>(buffer), length, 0));
        if (got <= 0) return false;
        buffer += got;
        length -= got;
    }
    return true;
}

void Close(int socket) {
#ifdef _WIN32
    closesocket(socket);
#else
    close(socket);
#endif
}

}  // namespace orvel::modbus::net
