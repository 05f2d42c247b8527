// Raw bytes from a client, cut into frames by their headers as the server
// does, into the gateway: whatever arrives, the server answers or drops that client, never
// crashes, and reaches only the configured board.
#include <cstdint>
#include <cstring>
#include <modbus/modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gateway.h"
#include "orvel.h"

namespace {

struct Setup {
    orvel::modbus::Gateway* gateway;
    modbus_t* ctx;
    Setup() {
        SetBaseAdrs(0, 0x300);
        orvel::modbus::GatewayOptions options;
        options.configured[0] = true;
        gateway = new orvel::modbus::Gateway(options);
        ctx = modbus_new_tcp("127.0.0.1", 0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (size > 4096) return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    // The replies go out on one end and are read off the other.
    modbus_set_socket(setup.ctx, pair[0]);
    std::size_t at = 0;
    for (int frames = 0; frames < 32 && at + orvel::modbus::kMbapBytes <= size; ++frames) {   // a client may send several
        const int length = orvel::modbus::FrameLength(data + at);
        if (length == 0 || at + std::size_t(length) > size) break;   // dropped, or waiting for the rest
        const bool answered = setup.gateway->Answer(setup.ctx, data + at, length) == orvel::modbus::Outcome::Answered;
        at += std::size_t(length);
        if (!answered) break;
        std::uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
        while (recv(pair[1], reply, sizeof reply, MSG_DONTWAIT) > 0) {
        }
    }
    modbus_set_socket(setup.ctx, -1);
    close(pair[0]);
    close(pair[1]);
    return 0;
}
