// Every function code once, as a conversation with a server on board 0
// (unit 1 at 0x300): each request, the reply it gets, and exactly the driver
// requests it causes, in order.
#include <gtest/gtest.h>

#include "modbus_test_support.h"
#include "server_fixture.h"

namespace orvel::modbus::test {
namespace {

// The transcript is compared whole and in order with TakeTranscript after the request; an empty
// one means the request must cause no driver call, as for the 03 read answered from what was last
// written.
struct Exchange {
    const char* what;
    const char* request;                    // PDU, hex
    const char* reply;                      // PDU, hex
    std::vector<std::string> transcript;    // the driver calls it causes
};

// Entries run in order and depend on earlier ones: coil 10 leaves group 1 at 0x04, which later
// reads return. Reading inputs 7..16 packs input 7 as bit 0, so relay 10 lands at bit 3 (0x08) and
// inputs 15 and 16 fill the second byte (0x00). Writing coils 0..9 with 05 03 sets group 0 to 0x05
// and group 1 to 0x07, relay 10 kept from the read 0x04.
const Exchange kConversation[] = {
    {"05 write coil 10 on: group 1 read, then written with relay 10 on", "05 000A FF00", "05 000A FF00",
     {"R h1 0x309 -> 0x00", "W h1 0x309 0x04"}},
    {"01 read coils 8..15: the relays read back, group 1 once", "01 0008 0008", "01 01 04", {"R h1 0x309 -> 0x04"}},
    {"02 read discrete inputs 8..11: one read of group 1", "02 0008 0004", "02 01 04", {"R h1 0x309 -> 0x04"}},
    {"02 read discrete inputs 7..16: groups 0, 1 and 2, each read once", "02 0007 000A", "02 02 08 00",
     {"R h1 0x308 -> 0x00", "R h1 0x309 -> 0x04", "R h1 0x30A -> 0x00"}},
    {"06 write holding register 1 = 0x1234: DacOutputSet(0, 1, 0x1234)", "06 0001 1234", "06 0001 1234",
     {"W h1 0x302 0x34", "W h1 0x303 0x12", "R h1 0x300 -> 0x00"}},
    {"05 write coil 48 on: DacsEnableSet(0, 1)", "05 0030 FF00", "05 0030 FF00", {"W h1 0x30C 0x0A"}},
    {"04 read input register 1: channel 1 converted (analog output 1 looped back)", "04 0001 0001",
     "04 02 12 34",
     {"W h1 0x30C 0x01", "W h1 0x30D 0x00", "R h1 0x30B -> 0x00", "R h1 0x30C -> 0x34", "R h1 0x30D -> 0x12"}},
    {"03 read holding registers 0..4: as last written here", "03 0000 0005",
     "03 0A 0000 1234 0000 0000 0000", {}},
    {"0F write coils 0..9 = 0x5 0x3 (relays 0, 2, 8, 9): each group read once and written once",
     "0F 0000 000A 02 05 03", "0F 0000 000A",
     {"R h1 0x308 -> 0x00", "W h1 0x308 0x05", "R h1 0x309 -> 0x04", "W h1 0x309 0x07"}},
    {"10 write holding registers 3..4 = 0xBEEF, mode 5", "10 0003 0002 04 BEEF 0005", "10 0003 0002",
     {"W h1 0x306 0xEF", "W h1 0x307 0xBE", "R h1 0x300 -> 0x00", "W h1 0x30E 0x0D"}},
    {"04 read input registers 8..13: counters, status, fault flags", "04 0008 0006",
     "04 0C 0000 0000 0000 0000 0000 0000",
     {"W h1 0x30E 0x00", "R h1 0x30F -> 0x00", "R h1 0x30E -> 0x00", "W h1 0x30E 0x01", "R h1 0x30F -> 0x00",
      "R h1 0x30E -> 0x00", "W h1 0x30E 0x02", "R h1 0x30F -> 0x00", "R h1 0x30E -> 0x00", "W h1 0x30E 0x03",
      "R h1 0x30F -> 0x00", "R h1 0x30E -> 0x00", "R h1 0x30B -> 0x00"}},
    {"05 write coil 50 on: WatchdogRefresh", "05 0032 FF00", "05 0032 FF00", {"W h1 0x30F 0x00"}},
    {"05 write coil 52 on: CounterReset(0, 1)", "05 0034 FF00", "05 0034 FF00", {"W h1 0x30E 0x05"}},
    {"01 read coils 48..54: outputs enabled, the watchdog off, the actions read 0", "01 0030 0007", "01 01 01",
     {}},
    {"2B read device identification, basic stream from object 0: vendor, product, version",
     "2B 0E 01 00", "2B 0E 01 81 00 00 03  00 05 6F7276656C  01 0C 6F7276656C2D6D6F64627573  02 05 312E302E30", {}},
    {"2B read device identification, object 2 alone", "2B 0E 04 02", "2B 0E 04 81 00 00 01 02 05 312E302E30", {}},
};

TEST(ModbusFunctionCodes, EachRequestMakesExactlyItsDriverCalls) {
    RunningServer server(BoardZeroOptions());
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    // Discards driver calls recorded before the first request, so each exchange's transcript holds
    // only its own calls.
    TakeTranscript();
    for (const auto& exchange : kConversation) {
        SCOPED_TRACE(exchange.what);
        // Unit 1 is board 0, placed at 0x300 by BoardZeroOptions, which is why every driver
        // address lies from 0x300 up.
        client.Send(Frame(1, exchange.request));
        EXPECT_EQ(ReplyPdu(client.Receive()), ToHex(FromHex(exchange.reply)));
        // TakeTranscript also clears the record, so calls never carry over into the next exchange.
        EXPECT_EQ(TakeTranscript(), exchange.transcript);
    }
}

}  // namespace
}  // namespace orvel::modbus::test
