// What the server tells a master is what the board has: a coil write changes
// its relay and no other, a true reading of 0x7FFF is a reading, and a board
// the library cannot reach answers exception 0x0B, never an acknowledgement.
#include <gtest/gtest.h>

#include "modbus_test_support.h"
#include "orvel.h"
#include "server_fixture.h"
#include "sim_control.h"

namespace orvel::modbus::test {
namespace {

// A label SCOPED_TRACE shows on failure, then the request and the expected reply as hex that
// FromHex reads with spaces ignored.
struct Step {
    const char* what;
    const char* request;   // PDU, hex
    const char* reply;     // PDU, hex
};

// One connection serves all steps, as unit 1, so each step sees the board as the earlier ones left
// it; the expected reply is passed through FromHex and ToHex to match ReplyPdu's spacing.
void Converse(int port, const std::vector<Step>& steps) {
    Client client(port);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        client.Send(Frame(1, step.request));
        EXPECT_EQ(ReplyPdu(client.Receive()), ToHex(FromHex(step.reply)));
    }
}

TEST(ModbusCoilWrites, ChangeTheirRelaysAndKeepTheRestOfTheGroupAsTheBoardHasIt) {
    ServerOptions options = BoardZeroOptions();
    // Relays 0..7 switched on by another program: this process's library has no record of them.
    RelayGroupSet(0, 0, 0xFF);
    BoardReset(0);
    // After the reset this checks that the library's record of group 0 reads 0, so any relay
    // reported on was read from the board.
    ASSERT_EQ(RelayGroupOutputGet(0, 0), 0);
    RunningServer server(options);
    // Coil 3 off turns 0xFF into 0xF7; coils 4 and 5 take bits 0 and 1 of value byte 02, clearing
    // bit 4 for 0xE7; coils 7 and 8 clear bit 7 of group 0 (0x67) and set bit 0 of group 1 (0x01).
    Converse(server.Port(), {
        {"coil 0 on: the other seven stay on", "05 0000 FF00", "05 0000 FF00"},
        {"group 0 as read back", "02 0000 0008", "02 01 FF"},
        {"coil 3 off", "05 0003 0000", "05 0003 0000"},
        {"coils read back the board", "01 0000 0008", "01 01 F7"},
        {"coils 4 and 5 = 0, 1: part of the group", "0F 0004 0002 01 02", "0F 0004 0002"},
        {"group 0", "02 0000 0008", "02 01 E7"},
        {"coils 7 and 8 = 0, 1: across two groups", "0F 0007 0002 01 02", "0F 0007 0002"},
        {"groups 0 and 1", "02 0000 0010", "02 02 67 01"},
    });
}

TEST(ModbusDigitizer, TrueReadingOf7FFFIsAReadingABusyConverterIsException4) {
    RunningServer server(BoardZeroOptions());
    Converse(server.Port(), {
        {"output 0 = 0x7FFF", "06 0000 7FFF", "06 0000 7FFF"},
        {"outputs on", "05 0030 FF00", "05 0030 FF00"},
        {"channel 0 reads 0x7FFF, looped back", "04 0000 0001", "04 02 7FFF"},
    });
    orvel_sim_busy_reads_set(0x300, 1000);   // the converter stays busy past the library's polling
    // 84 04 is function 04 with bit 0x80 set, and exception code 4.
    Converse(server.Port(), {{"channel 0: the converter stayed busy", "04 0000 0001", "84 04"}});
}

TEST(ModbusUnreachableBoard, RangeRefusedAtStartAnswers0x0BToEveryRequest) {
    ServerOptions options = BoardZeroOptions();
    // Registrations are refused only while board 1 is placed, so its range fails at start.
    orvel_sim_registrations_refused_set(1);
    SetBaseAdrs(1, 0x320);
    orvel_sim_registrations_refused_set(0);
    ASSERT_EQ(FaultFlagsGet(1), ORVEL_FAULT_RANGE_NOT_REGISTERED);
    options.gateway.configured[1] = true;
    RunningServer server(options);
    Client client(server.Port());
    TakeTranscript();
    for (const char* request : {"05 0000 FF00", "0F 0000 0008 01 FF", "06 0000 1234", "01 0000 0001", "04 000D 0001",
                                "2B 0E 01 00"}) {
        SCOPED_TRACE(request);
        // Unit 2 is board 1; each reply must be the function code with 0x80 set and then 0x0B, so
        // 05 gives 85 0B.
        client.Send(Frame(2, request));
        const std::string reply = ReplyPdu(client.Receive());
        EXPECT_EQ(reply, ToHex({static_cast<std::uint8_t>(FromHex(request)[0] | 0x80), 0x0B}));
    }
    EXPECT_EQ(TakeTranscript(), std::vector<std::string>{}) << "nothing reaches the driver";
    // Only the function code and byte count of board 0's reply are compared.
    client.Send(Frame(1, "01 0000 0001"));
    EXPECT_EQ(ReplyPdu(client.Receive()).substr(0, 5), "01 01") << "board 0 is served as before";
}

TEST(ModbusUnreachableBoard, PortAccessesFailingLaterAnswer0x0BAndAreLoggedOnce) {
    RunningServer server(BoardZeroOptions());
    Client client(server.Port());
    client.Send(Frame(1, "05 0001 FF00"));
    ASSERT_EQ(ReplyPdu(client.Receive()), "05 00 01 FF 00");
    orvel_sim_requests_failing_set(1);
    for (const char* request : {"05 0000 FF00", "01 0000 0008", "04 000C 0001", "03 0000 0001"}) {
        SCOPED_TRACE(request);
        client.Send(Frame(1, request));
        EXPECT_EQ(ReplyPdu(client.Receive()), ToHex({static_cast<std::uint8_t>(FromHex(request)[0] | 0x80), 0x0B}));
    }
    orvel_sim_requests_failing_set(0);
    // Four failing requests must give exactly one log line, matched in full.
    int logged = 0;
    for (const auto& line : server.Log())
        logged += line == "board 0 (unit 1) cannot be reached: port access failed; its requests are answered with "
                          "exception 0x0B";
    EXPECT_EQ(logged, 1);
}

}  // namespace
}  // namespace orvel::modbus::test
