/*
 * Builds and reads Modbus TCP frames written as hex for the tests, and gives them a loopback
 * client. Frame wraps a PDU in a seven-byte MBAP header and ReplyPdu strips it, so replies compare
 * as ToHex text; TakeTranscript reads and clears the simulated driver's record of port accesses.
 */
#include "modbus_test_support.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim_control.h"

namespace orvel::modbus::test {

// Any non-hex character is skipped, so spaces may fall anywhere, and a last odd digit is dropped:
// "0F 0004" gives 0F 00 04.
Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const Bytes& bytes) {
    std::string text;
    char byte[4];
    for (auto b : bytes) {
        std::snprintf(byte, sizeof byte, text.empty() ? "%02X" : " %02X", b);
        text += byte;
    }
    return text;
}

Bytes Frame(int unit, const std::string& pduHex) {
    const Bytes pdu = FromHex(pduHex);
    // The MBAP length counts the unit id plus the PDU: "05 000A FF00" is five bytes, so 6.
    const std::size_t length = pdu.size() + 1;
    Bytes frame{0x00, 0x01, 0x00, 0x00, static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(unit)};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

std::string ReplyPdu(const Bytes& frame) {
    if (frame.size() < 8) return "";
    return ToHex(Bytes(frame.begin() + 7, frame.end()));
}

std::vector<std::string> TakeTranscript() {
    // Sized from what a first call with no buffer returns, plus one for the terminator; text after
    // the last newline is not returned.
    std::string text(orvel_sim_transcript_text(nullptr, 0) + 1, '\0');
    orvel_sim_transcript_text(text.data(), static_cast<std::uint32_t>(text.size()));
    orvel_sim_transcript_clear();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

Client::Client(int port, const char* fromAddress) {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fromAddress) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, fromAddress, &local.sin_addr);
        bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (connect(socket_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(socket_);
        socket_ = -1;
    }
}

Client::~Client() {
    if (socket_ >= 0) close(socket_);
}

void Client::Send(const Bytes& bytes) {
    if (send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
        // the server has gone: Receive() and Closed() tell
    }
}

Bytes Client::Receive(int timeoutMs) {
    Bytes frame;
    // Asks only for the bytes still missing, so it never reads into a following frame; the timeout
    // applies to each wait, not to the whole frame.
    auto readSome = [&](std::size_t want) {
        while (frame.size() < want) {
            pollfd p{socket_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) return false;
            std::uint8_t buffer[260];
            const ssize_t got = recv(socket_, buffer, want - frame.size(), 0);
            if (got <= 0) return false;
            frame.insert(frame.end(), buffer, buffer + got);
        }
        return true;
    };
    // Bytes 4 and 5 give the length of what follows the first six: length 6 means twelve bytes in
    // all.
    if (!readSome(6) || !readSome(6 + (frame[4] << 8 | frame[5]))) return {};
    return frame;
}

bool Client::Closed(int timeoutMs) {
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    std::uint8_t byte;
    // Peeked so a waiting byte stays for Receive; end of stream or an error means closed.
    return recv(socket_, &byte, 1, MSG_PEEK) <= 0;
}

}  // namespace orvel::modbus::test
