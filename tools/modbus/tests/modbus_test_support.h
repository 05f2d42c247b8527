// What the server's tests share: Modbus TCP frames written as hex, a client
// socket, and the simulated driver's transcript.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::modbus::test {

using Bytes = std::vector<std::uint8_t>;

// "05 000A FF00" -> bytes (spaces ignored).
Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);   // "05 00 0A FF 00"

// A request frame: MBAP header (transaction 1, protocol 0, length) and PDU.
Bytes Frame(int unit, const std::string& pduHex);
// The PDU of a reply frame, in hex; "" if the frame is not one.
std::string ReplyPdu(const Bytes& frame);

// The driver calls made since the last call of this function, one per line.
std::vector<std::string> TakeTranscript();

// A TCP client of a server on this machine.
class Client {
public:
    explicit Client(int port, const char* fromAddress = nullptr);
    ~Client();
    bool Connected() const { return socket_ >= 0; }
    void Send(const Bytes& bytes);
    // One reply frame; empty when the server closed the connection (or
    // nothing came within `timeoutMs`).
    Bytes Receive(int timeoutMs = 2000);
    // True when the server has closed the connection.
    bool Closed(int timeoutMs = 2000);

private:
    int socket_ = -1;
};

}  // namespace orvel::modbus::test
