// Requests per second on loopback, one client waiting for each reply: a coil
// write and an input-register read served by orvel-modbus over the simulated
// board, next to the same requests answered by a bare libmodbus server that
// touches no board, so the difference is what the gateway and the library cost.
#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <atomic>
#include <thread>

#include "orvel.h"
#include "server.h"

namespace {

using namespace orvel::modbus;

// A libmodbus server answering from a fixed map, one client.
class BareServer {
public:
    BareServer() {
        ctx_ = modbus_new_tcp("127.0.0.1", 0);
        listener_ = modbus_tcp_listen(ctx_, 1);
        port_ = net::LocalPort(listener_);
        mapping_ = modbus_mapping_new(kCoilCount, kInputCount, kHoldingCount, kInputRegCount);
        thread_ = std::thread([this] {
            int server = listener_;
            if (modbus_tcp_accept(ctx_, &server) < 0) return;
            std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
            for (int length; (length = modbus_receive(ctx_, request)) > 0;) modbus_reply(ctx_, request, length, mapping_);
        });
    }
    ~BareServer() {
        thread_.join();
        net::Close(listener_);
        modbus_mapping_free(mapping_);
        modbus_free(ctx_);
    }
    int Port() const { return port_; }

private:
    modbus_t* ctx_;
    int listener_;
    int port_;
    modbus_mapping_t* mapping_;
    std::thread thread_;
};

class GatewayServer {
public:
    GatewayServer() {
        SetBaseAdrs(0, 0x300);
        ServerOptions options;
        options.port = 0;
        options.gateway.configured[0] = true;
        std::atomic<int> port{-1};
        thread_ = std::thread([this, options, &port] {
            RunServer(options, stop_, [](const std::string&) {}, [&port](int p) { port = p; });
        });
        while (port < 0) std::this_thread::yield();
        port_ = port;
    }
    ~GatewayServer() {
        stop_ = true;
        thread_.join();
    }
    int Port() const { return port_; }

private:
    std::atomic<bool> stop_{false};
    int port_;
    std::thread thread_;
};

template <typename Server, bool write>
void Requests(benchmark::State& state) {
    Server server;
    modbus_t* client = modbus_new_tcp("127.0.0.1", server.Port());
    modbus_set_slave(client, 1);
    if (modbus_connect(client) != 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    std::uint16_t reading;
    int on = 0;
    for (auto _ : state) {
        const int rc = write ? modbus_write_bit(client, 10, on ^= 1) : modbus_read_input_registers(client, 12, 1, &reading);
        if (rc != 1) state.SkipWithError("request failed");
    }
    state.SetItemsProcessed(state.iterations());
    modbus_close(client);
    modbus_free(client);
}

BENCHMARK_TEMPLATE(Requests, GatewayServer, true)->Name("coil write / orvel-modbus, simulated board")->UseRealTime();
BENCHMARK_TEMPLATE(Requests, BareServer, true)->Name("coil write / bare libmodbus server")->UseRealTime();
BENCHMARK_TEMPLATE(Requests, GatewayServer, false)->Name("input register read / orvel-modbus, simulated board")->UseRealTime();
BENCHMARK_TEMPLATE(Requests, BareServer, false)->Name("input register read / bare libmodbus server")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
