// Requests the server refuses: each gets its exception, or its connection
// dropped, reaches no board, and leaves the server answering the next client.
#include <gtest/gtest.h>

#include "modbus_test_support.h"
#include "server_fixture.h"

namespace orvel::modbus::test {
namespace {

// Marks a row whose connection must be closed instead of answered.
constexpr const char* kDropped = "dropped";

// One refused request: a label for the trace, the bytes sent, and the expected reply.
struct BadRequest {
    const char* what;
    Bytes frame;
    const char* reply;   // PDU in hex, or kDropped
};

// Raw bytes given whole, MBAP header included, for rows whose header itself is wrong.
Bytes Raw(const std::string& hex) { return FromHex(hex); }

// Exception codes follow Modbus: 0x01 unknown function, 0x02 address outside the map, 0x03 bad
// value, 0x0A unit not served. The reply's function byte is the request's with 0x80 set, so 0x41
// gives C1, while 0x81 and 0xFF already carry that bit. The coil range 50..56 is start 0x32, count
// 7, past the last coil, 54. In the raw rows the header is transaction 0001, protocol id, then the
// count of bytes that follow.
const BadRequest kBadRequests[] = {
    {"function 0x2B with an MEI type other than 14: 0x01", Frame(1, "2B 0D 01 00"), "AB 01"},
    {"device identification, read code 5: 0x03", Frame(1, "2B 0E 05 00"), "AB 03"},
    {"device identification of object 3 alone: 0x02", Frame(1, "2B 0E 04 03"), "AB 02"},
    {"function 0x81: 0x01, the function code kept as it came", Frame(1, "81 0000 0001"), "81 01"},
    {"function 0xFF: 0x01", Frame(1, "FF"), "FF 01"},
    {"unknown function 0x41 with data: 0x01, the data read past", Frame(1, "41 01 02 03 04 05"), "C1 01"},
    {"read exception status (0x07), known to libmodbus, not served: 0x01", Frame(1, "07"), "87 01"},
    {"read coils past the map (55): 0x02", Frame(1, "01 0037 0001"), "81 02"},
    {"read coils 50..56, running past the map: 0x02", Frame(1, "01 0032 0007"), "81 02"},
    {"input register 14: 0x02", Frame(1, "04 000E 0001"), "84 02"},
    {"holding register 5: 0x02", Frame(1, "06 0005 0001"), "86 02"},
    {"zero coils: 0x03", Frame(1, "01 0000 0000"), "81 03"},
    {"126 registers: 0x03", Frame(1, "03 0000 007E"), "83 03"},
    {"coil value 0x1234: 0x03", Frame(1, "05 000A 1234"), "85 03"},
    {"counters mode 8: 0x03", Frame(1, "06 0004 0008"), "86 03"},
    {"mode 8 after a good analog value: nothing written, 0x03", Frame(1, "10 0003 0002 04 BEEF 0008"), "90 03"},
    {"byte count that does not match the coil count: 0x03", Frame(1, "0F 0000 000A 01 05"), "8F 03"},
    {"unit 17: 0x0A", Frame(17, "01 0000 0001"), "81 0A"},
    {"unit 0: 0x0A", Frame(0, "01 0000 0001"), "81 0A"},
    {"unit 2, not configured: 0x0A", Frame(2, "05 000A FF00"), "85 0A"},
    {"protocol id 1: dropped", Raw("0001 0001 0006 01 01 0000 0001"), kDropped},
    {"header announcing less than the request: dropped", Raw("0001 0000 0004 01 01 0000 0001"), kDropped},
    {"truncated frame: dropped", Raw("0001 0000 0006 01 01 00"), kDropped},
    {"a frame longer than announced: answered, then dropped on the rest",
     Raw("0001 0000 0006 01 03 0000 0001 DE AD BE EF"), kDropped},
};

// Each row uses a fresh client, then a second client checks that the server still answers.
TEST(ModbusBadRequests, EachGetsItsExceptionOrDropsOnlyItsClient) {
    RunningServer server(BoardZeroOptions());
    TakeTranscript();
    for (const auto& bad : kBadRequests) {
        SCOPED_TRACE(bad.what);
        Client client(server.Port());
        ASSERT_TRUE(client.Connected());
        client.Send(bad.frame);
        if (std::string(bad.reply) == kDropped) {
            // Whatever was answered before, the connection ends.
            while (!client.Receive(1500).empty()) {
            }
            EXPECT_TRUE(client.Closed(100));
        } else {
            EXPECT_EQ(ReplyPdu(client.Receive()), ToHex(FromHex(bad.reply)));
        }
        // An empty transcript after each refusal is the test's proof that the request touched no
        // board.
        EXPECT_EQ(TakeTranscript(), std::vector<std::string>{});

        Client next(server.Port());
        next.Send(Frame(1, "01 0000 0001"));
        EXPECT_EQ(ReplyPdu(next.Receive()), "01 01 00") << "the next client is still answered";
        // Clears whatever the check request read, so the next row starts from an empty transcript.
        TakeTranscript();
    }
}

// In read-only mode every write function gets exception 0x01 before any board is touched, while
// reads still reach the board.
TEST(ModbusReadOnly, EveryWriteRefusedNothingSent) {
    ServerOptions options = BoardZeroOptions();
    options.gateway.readOnly = true;
    RunningServer server(options);
    Client client(server.Port());
    TakeTranscript();
    for (const char* write : {"05 000A FF00", "06 0001 1234", "0F 0000 0008 01 FF", "10 0000 0001 02 0001"}) {
        SCOPED_TRACE(write);
        client.Send(Frame(1, write));
        const Bytes reply = client.Receive();
        ASSERT_GE(reply.size(), 9u);
        // reply[7] is the function byte after the seven-byte MBAP header, and reply[8] is the
        // exception code.
        EXPECT_EQ(reply[7], FromHex(write)[0] | 0x80);
        EXPECT_EQ(reply[8], 0x01);
    }
    client.Send(Frame(1, "02 0000 0008"));
    EXPECT_EQ(ReplyPdu(client.Receive()).substr(0, 5), "02 01") << "reads still served";
    // The single read is the discrete-input request; the four writes added nothing to the
    // transcript.
    EXPECT_EQ(TakeTranscript(), std::vector<std::string>{"R h1 0x308 -> 0x00"});
}

TEST(ModbusAllow, ClientOutsideTheListClosedAtOnceAndCounted) {
    ServerOptions options = BoardZeroOptions();
    net::Cidr loopbackOne;
    ASSERT_TRUE(net::ParseCidr("127.0.0.1/32", loopbackOne));
    options.allow.push_back(loopbackOne);
    RunningServer server(options);

    Client outsider(server.Port(), "127.0.0.2");
    ASSERT_TRUE(outsider.Connected());
    EXPECT_TRUE(outsider.Closed());
    Client insider(server.Port(), "127.0.0.1");
    insider.Send(Frame(1, "01 0000 0001"));
    EXPECT_EQ(ReplyPdu(insider.Receive()).substr(0, 5), "01 01");
    // Exactly one refusal: the insider was served and is not counted.
    EXPECT_EQ(server.Stop().refusedConnections, 1u);
    bool logged = false;
    for (const auto& line : server.Log()) logged = logged || line.find("127.0.0.2 refused") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(ModbusClients, NinthClientRefusedIdleClientDropped) {
    ServerOptions options = BoardZeroOptions();
    options.idleTimeout = 0.3;
    RunningServer server(options);
    std::vector<std::unique_ptr<Client>> clients;
    // Each of the eight clients sends a request and gets its reply, so all of them are taken and
    // held before the ninth connects.
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<Client>(server.Port()));
        clients.back()->Send(Frame(1, "01 0000 0001"));
        EXPECT_FALSE(clients.back()->Receive().empty()) << "client " << i;
    }
    Client ninth(server.Port());
    EXPECT_TRUE(ninth.Closed());
    // With a 0.3 s idle time-out the first client, silent since its one request, is closed well
    // within the 3 s wait.
    EXPECT_TRUE(clients[0]->Closed(3000)) << "silent for longer than the idle time-out";
}

TEST(ModbusCommTimeout, SilentMasterPutsTheBoardsInTheSafeStateOnce) {
    ServerOptions options = BoardZeroOptions();
    options.commTimeout = 0.3;
    RunningServer server(options);
    Client client(server.Port());
    // Coil 0x30 is 48, the analog-output enable, so the safe state has something to turn off.
    client.Send(Frame(1, "05 0030 FF00"));   // analog outputs on
    ASSERT_FALSE(client.Receive().empty());
    TakeTranscript();
    std::vector<std::string> transcript;
    // Polls up to 40 times, 50 ms apart, for the first board writes after the 0.3 s silence.
    for (int i = 0; i < 40 && transcript.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        transcript = TakeTranscript();
    }
    EXPECT_EQ(transcript, (std::vector<std::string>{"W h1 0x30C 0x08", "W h1 0x30C 0x08", "W h1 0x308 0x00",
                                                    "W h1 0x309 0x00", "W h1 0x30A 0x00", "W h1 0x310 0x00",
                                                    "W h1 0x311 0x00", "W h1 0x312 0x00"}));
    // No more writes during a further 0.5 s: the safe state fires once until another request
    // comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(TakeTranscript(), std::vector<std::string>{}) << "logged and done once";
    // Reading coil 48 back shows 0 once the safe state has disabled the outputs.
    client.Send(Frame(1, "01 0030 0001"));
    EXPECT_EQ(ReplyPdu(client.Receive()), "01 01 00") << "the map shows the outputs disabled";
}

}  // namespace
}  // namespace orvel::modbus::test
