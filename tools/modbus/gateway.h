// Answers Modbus requests for the configured boards: the register map of
// register_map.h over the library's exports. The socket loop (server.h) hands
// it each whole request frame; it answers through libmodbus, except for what
// libmodbus does not build (device identification, and the exception to a
// function code of 0x80 or more).
#pragma once

#include <cstdint>
#include <functional>
#include <modbus/modbus.h>
#include <string>

#include "register_map.h"

namespace orvel::modbus {

struct GatewayOptions {
    bool configured[kBoardSlots] = {};   // which boards (unit id - 1) are served
    bool readOnly = false;               // every write answered with exception 0x01
};

// Modbus TCP: every frame starts with transaction id (2), protocol id (2) and
// the length (2) of what follows (unit id and PDU).
constexpr int kMbapBytes = 6;
// From those six bytes: the whole frame's length, or 0 when they are not the
// start of a Modbus TCP frame (a protocol id other than 0, a length that
// holds no function code or more than the protocol's largest frame).
int FrameLength(const std::uint8_t* mbap);

// What became of one request.
enum class Outcome {
    Answered,     // a reply (or an exception reply) was sent
    Malformed,    // the frame is not a sound Modbus TCP request: drop the client
    SendFailed,   // the reply could not be handed over whole: drop the client
};

class Gateway {
public:
    // `log` hears of a served board that turns unreachable while serving.
    explicit Gateway(const GatewayOptions& options, std::function<void(const std::string&)> log = nullptr);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // `request` is one whole Modbus TCP frame (MBAP header included) of
    // `length` bytes. The reply goes out on `ctx`'s socket.
    Outcome Answer(modbus_t* ctx, const std::uint8_t* request, int length);

    // Every configured board to its safe state: analog outputs and watchdog
    // disabled, every relay open.
    void SafeStateAll();

private:
    struct BoardState {                 // what the library cannot read back
        std::uint16_t dac[4] = {};
        std::uint16_t countersMode = 0;
        bool dacsEnabled = false;
        bool watchdogEnabled = false;
    };

    // Each fills the reply's values and returns 0, or returns the exception
    // to answer with.
    int ReadBits(int board, int function, int address, int count);
    int ReadRegisters(int board, int function, int address, int count);
    int WriteCoils(int board, int address, int count, const std::uint8_t* bits, const std::uint8_t* packed);
    int WriteRegisters(int board, int address, int count, const std::uint8_t* words);
    int Serve(int board, int function, const std::uint8_t* pdu, int pduLength);
    // False, and logged once, when the board's faults leave it unreachable.
    bool Reachable(int board);
    void SafeState(int board);

    GatewayOptions options_;
    std::function<void(const std::string&)> log_;
    BoardState boards_[kBoardSlots];
    std::int32_t faultsLogged_[kBoardSlots] = {};
    modbus_mapping_t* mapping_;         // the reply's values, filled per request
};

}  // namespace orvel::modbus
