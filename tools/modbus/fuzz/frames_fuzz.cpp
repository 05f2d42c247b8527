// Raw bytes from a client, as libmodbus reads them off a socket, into the
// gateway: whatever arrives, the server answers or drops that client, never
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
        modbus_set_indication_timeout(ctx, 0, 1000);
        modbus_set_byte_timeout(ctx, 0, 1000);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    if (size > 4096) return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    // Everything the client sends, then its end closed: the server sees the
    // bytes and then end of stream, never waits.
    if (size) (void)!write(pair[1], data, size);
    shutdown(pair[1], SHUT_WR);
    modbus_set_socket(setup.ctx, pair[0]);
    std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    for (int frames = 0; frames < 32; ++frames) {   // a client may send several
        const int length = modbus_receive(setup.ctx, request);
        if (length <= 0) break;
        if (setup.gateway->Answer(setup.ctx, request, length) != orvel::modbus::Outcome::Answered) break;
        std::uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
        while (recv(pair[1], reply, sizeof reply, MSG_DONTWAIT) > 0) {
        }
    }
    modbus_set_socket(setup.ctx, -1);
    close(pair[0]);
    close(pair[1]);
    return 0;
}
