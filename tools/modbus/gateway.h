// Answers Modbus requests for the configured boards: the register map of
// register_map.h over the library's exports. The socket loop (server.h) hands
// it each request that libmodbus has received; it answers through libmodbus
// too, so no frame is built by hand here.
#pragma once

#include <cstdint>
#include <modbus/modbus.h>

#include "register_map.h"

namespace orvel::modbus {

struct GatewayOptions {
    bool configured[kBoardSlots] = {};   // which boards (unit id - 1) are served
    bool readOnly = false;               // every write answered with exception 0x01
};

// What became of one request.
enum class Outcome {
    Answered,     // a reply (or an exception reply) was sent
    Malformed,    // the frame is not a sound Modbus TCP request: drop the client
    SendFailed,   // the reply could not be sent: drop the client
};

class Gateway {
public:
    explicit Gateway(const GatewayOptions& options);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // `request` is what modbus_receive() returned on `ctx` (MBAP header
    // included), `length` its length. The reply goes out on `ctx`'s socket.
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

    int Exception(modbus_t* ctx, const std::uint8_t* request, int code);
    int ReadBits(modbus_t* ctx, const std::uint8_t* request, int length, int board,
                 int function, int address, int count);
    int ReadRegisters(modbus_t* ctx, const std::uint8_t* request, int length, int board,
                      int function, int address, int count);
    int WriteCoils(modbus_t* ctx, const std::uint8_t* request, int length, int board,
                   int address, int count, const std::uint8_t* bits);
    int WriteRegisters(modbus_t* ctx, const std::uint8_t* request, int length, int board,
                       int address, int count, const std::uint8_t* words);
    void SafeState(int board);

    GatewayOptions options_;
    BoardState boards_[kBoardSlots];
    modbus_mapping_t* mapping_;         // the reply's values, filled per request
};

}  // namespace orvel::modbus
