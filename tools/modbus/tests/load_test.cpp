// Eight clients at once, each making 10,000 mixed requests on its own relays
// and analog output: afterwards the board holds exactly what each client
// wrote last, so no request was lost or mixed up with another's.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <random>
#include <thread>

#include "orvel.h"
#include "server_fixture.h"

namespace orvel::modbus::test {
namespace {

constexpr int kClients = 8;
constexpr int kRequestsEach = 10000;
// Each client owns the consecutive block of kRelaysEach relays starting at index * kRelaysEach, so
// no two clients write the same relay.
constexpr int kRelaysEach = ORVEL_RELAY_COUNT / kClients;

// Filled by one client thread and read by the test only after that thread is joined.
struct LastWrites {
    std::uint8_t relay[kRelaysEach] = {};
    // It also stays -1 if none of that client's writes succeeded; the final check skips -1.
    int dac = -1;   // -1: this client writes no analog output
    // Failed requests plus every relay bit read back that differs from the last successful write.
    int failures = 0;
};

void RunClient(int port, int index, LastWrites& last) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 5, 0);
    if (modbus_connect(ctx) != 0) {
        last.failures = kRequestsEach;
        modbus_free(ctx);
        return;
    }
    // Seeded with the client's index, so each client's request sequence is the same on every run.
    std::mt19937 random(static_cast<unsigned>(index));
    const int first = index * kRelaysEach;
    for (int i = 0; i < kRequestsEach; ++i) {
        const int relay = static_cast<int>(random() % kRelaysEach);
        std::uint8_t bits[kRelaysEach];
        std::uint16_t words[ORVEL_DAC_OUTPUT_COUNT];
        int rc = 0;
        // Five request kinds at random: write a relay, read the block as coils or as inputs, write
        // or read analog outputs, read status and faults.
        switch (random() % 5) {
        case 0: {
            const int on = static_cast<int>(random() % 2);
            rc = modbus_write_bit(ctx, first + relay, on);
            // Remembered only when libmodbus reports one coil written.
            if (rc == 1) last.relay[relay] = static_cast<std::uint8_t>(on);
            break;
        }
        case 1:
            rc = modbus_read_bits(ctx, first, kRelaysEach, bits);
            if (rc == kRelaysEach)
                for (int r = 0; r < kRelaysEach; ++r) last.failures += bits[r] != last.relay[r];
            break;
        case 2:
            rc = modbus_read_input_bits(ctx, first, kRelaysEach, bits);
            if (rc == kRelaysEach)
                for (int r = 0; r < kRelaysEach; ++r) last.failures += bits[r] != last.relay[r];
            break;
        case 3:
            // Only clients numbered below ORVEL_DAC_OUTPUT_COUNT own an output, the one with their
            // own index; the rest read all outputs' holding registers.
            if (index < ORVEL_DAC_OUTPUT_COUNT) {
                const auto value = static_cast<std::uint16_t>(random());
                rc = modbus_write_register(ctx, index, value);
                if (rc == 1) last.dac = value;
            } else {
                rc = modbus_read_registers(ctx, 0, ORVEL_DAC_OUTPUT_COUNT, words);
            }
            break;
        default:
            rc = modbus_read_input_registers(ctx, 12, 2, words);   // status and fault flags
            break;
        }
        if (rc < 0) ++last.failures;
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

TEST(ModbusLoad, EightClientsTenThousandRequestsEachNothingLost) {
    RunningServer server(BoardZeroOptions());
    LastWrites last[kClients];
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) threads.emplace_back(RunClient, server.Port(), c, std::ref(last[c]));
    for (auto& t : threads) t.join();
    // Stopping first makes the counts final; every one of the 80,000 requests must be counted.
    const ServerCounts counts = server.Stop();
    EXPECT_EQ(counts.requests, static_cast<std::uint64_t>(kClients * kRequestsEach));
    EXPECT_EQ(counts.droppedClients, 0u);

    for (int c = 0; c < kClients; ++c) {
        SCOPED_TRACE("client " + std::to_string(c));
        EXPECT_EQ(last[c].failures, 0);
        for (int r = 0; r < kRelaysEach; ++r) {
            const auto relay = static_cast<std::uint32_t>(c * kRelaysEach + r);
            // Relay r lives in group relay / 8 as bit relay % 8, so relay 13 is bit 5 of group 1.
            const int onBoard = (RelayGroupGet(0, relay / 8) >> (relay % 8)) & 1;
            EXPECT_EQ(onBoard, last[c].relay[r]) << "relay " << relay;
        }
    }
    // Each analog output holds its client's last value: read back through the digitizer.
    DacsEnableSet(0, 1);
    // With the outputs enabled, each output with a last value is digitized on the channel of the
    // same number.
    for (int d = 0; d < ORVEL_DAC_OUTPUT_COUNT; ++d) {
        if (last[d].dac < 0) continue;
        DigitizerChanSet(0, d);
        EXPECT_EQ(Digitize(0), last[d].dac) << "analog output " << d;
    }
}

}  // namespace
}  // namespace orvel::modbus::test
