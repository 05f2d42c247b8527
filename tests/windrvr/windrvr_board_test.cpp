// The driver-backed board against the simulated driver: the records it sends,
// byte for byte, and the requests its life causes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "driver_protocol.h"
#include "driver_records.h"
#include "sim_driver.h"
#include "windrvr_board.h"

namespace orvel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

template <typename Record>
Bytes BytesOf(const Record& r) {
    Bytes b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// A registration record as the driver reads it, with `count` in its count
// field and a 32-port range at each of `bases`.
orvel::sim::CardRecord CardRecordOf(std::uint32_t count, const std::vector<std::uint32_t>& bases,
                                std::uint32_t cardHandle = 0) {
    orvel::sim::CardRecord c{};
    c.itemCount = count;
    for (std::size_t i = 0; i < bases.size(); ++i) c.items[i] = {orvel::sim::kItemIo, orvel::sim::kItemIoFlag, bases[i], 32, {}};
    c.cardHandle = cardHandle;
    return c;
}
Bytes CardRecordBytes(std::uint32_t count, const std::vector<std::uint32_t>& bases, std::uint32_t cardHandle = 0) {
    return BytesOf(CardRecordOf(count, bases, cardHandle));
}

// The library's statement of the wire protocol and the driver's, written
// apart, agree field by field: the one place the two are compared.
TEST(DriverRecords, AgreeWithTheDriversProtocol) {
    EXPECT_EQ(IoctlTransfer, orvel::sim::kIoctlTransfer);
    EXPECT_EQ(IoctlCardRegister, orvel::sim::kIoctlCardRegister);
    EXPECT_EQ(IoctlCardUnregister, orvel::sim::kIoctlCardUnregister);
    EXPECT_EQ(ReadPortByte, orvel::sim::kReadPortByte);
    EXPECT_EQ(WritePortByte, orvel::sim::kWritePortByte);
    EXPECT_EQ(ItemIo, orvel::sim::kItemIo);
    EXPECT_EQ(CARD_ITEMS_MAX, orvel::sim::kCardItemsMax);
#define ORVEL_SAME_FIELD(lib, drv, field)                                        \
    EXPECT_EQ(offsetof(lib, field), offsetof(drv, field)) << #lib "." #field;   \
    EXPECT_EQ(sizeof(lib::field), sizeof(drv::field)) << #lib "." #field
    EXPECT_EQ(sizeof(TransferRecord), sizeof(orvel::sim::TransferRecord));
    ORVEL_SAME_FIELD(TransferRecord, orvel::sim::TransferRecord, command);
    ORVEL_SAME_FIELD(TransferRecord, orvel::sim::TransferRecord, port);
    ORVEL_SAME_FIELD(TransferRecord, orvel::sim::TransferRecord, unused);
    ORVEL_SAME_FIELD(TransferRecord, orvel::sim::TransferRecord, data);
    EXPECT_EQ(sizeof(CardItem), sizeof(orvel::sim::CardItem));
    ORVEL_SAME_FIELD(CardItem, orvel::sim::CardItem, type);
    ORVEL_SAME_FIELD(CardItem, orvel::sim::CardItem, flag);
    ORVEL_SAME_FIELD(CardItem, orvel::sim::CardItem, address);
    ORVEL_SAME_FIELD(CardItem, orvel::sim::CardItem, length);
    ORVEL_SAME_FIELD(CardItem, orvel::sim::CardItem, rest);
    EXPECT_EQ(sizeof(CardRecord), sizeof(orvel::sim::CardRecord));
    ORVEL_SAME_FIELD(CardRecord, orvel::sim::CardRecord, itemCount);
    ORVEL_SAME_FIELD(CardRecord, orvel::sim::CardRecord, items);
    ORVEL_SAME_FIELD(CardRecord, orvel::sim::CardRecord, reserved);
    ORVEL_SAME_FIELD(CardRecord, orvel::sim::CardRecord, cardHandle);
#undef ORVEL_SAME_FIELD
}

class WindrvrBoardTest : public testing::Test {
protected:
    void SetUp() override { driver.Reset(); }
    void TearDown() override { driver.Reset(); }
    orvel::sim::Call Last() const { return driver.Calls().back(); }
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
};

TEST_F(WindrvrBoardTest, OpensItsOwnHandleAndClosesIt) {
    {
        WindrvrBoard board;
        EXPECT_EQ(board.DriverIsOpen(), 1);
        EXPECT_EQ(board.IoRangeIsRegistered(), 0);
        EXPECT_EQ(board.FaultFlagsGet(), 0);
        EXPECT_EQ(driver.OpenHandleCount(), 1);
    }
    EXPECT_EQ(driver.Transcript(),
              (Lines{"open \\\\.\\WINDRVR access=0x80000000 share=0x3 disposition=3 flags=0x40000000 -> h1",
                     "close h1"}));
}

TEST_F(WindrvrBoardTest, WithoutDriverNoCallAtDestruction) {
    driver.SetPresent(false);
    {
        WindrvrBoard board;
        EXPECT_EQ(board.DriverIsOpen(), 0);
        EXPECT_EQ(board.FaultFlagsGet(), FaultDriverNotOpen);
        driver.ClearLog();
    }
    EXPECT_EQ(driver.Transcript(), Lines{});
}

TEST_F(WindrvrBoardTest, TransferRecordsByteForByte) {
    WindrvrBoard board;
    board.PortByteSet(0x309, 0x1A5);
    EXPECT_EQ(Last().code, orvel::sim::kIoctlTransfer);
    EXPECT_EQ(Last().record, BytesOf(orvel::sim::TransferRecord{orvel::sim::kWritePortByte, 0x309, {}, 0xA5}));
    driver.ScriptPort(0x30B, {0x5A});
    EXPECT_EQ(board.PortByteGet(0x30B), 0x5A);
    EXPECT_EQ(Last().record, BytesOf(orvel::sim::TransferRecord{orvel::sim::kReadPortByte, 0x30B, {}, 0}));
}

TEST_F(WindrvrBoardTest, RegistrationRecordsByteForByte) {
    {
        WindrvrBoard board;
        board.SetBaseAdrs(0x300);
        EXPECT_EQ(Last().code, orvel::sim::kIoctlCardRegister);
        EXPECT_EQ(Last().record, CardRecordBytes(1, {0x300}));
        EXPECT_EQ(board.IoRangeIsRegistered(), 1);
        board.SetBaseAdrs(0x310);
        const auto& calls = driver.Calls();
        ASSERT_GE(calls.size(), 2u);
        // Unregistration sends the kept record, with the driver's card handle.
        EXPECT_EQ(calls[calls.size() - 2].code, orvel::sim::kIoctlCardUnregister);
        EXPECT_EQ(calls[calls.size() - 2].record, CardRecordBytes(1, {0x300}, 1));
        EXPECT_EQ(Last().record, CardRecordBytes(1, {0x310}));
        driver.ClearLog();
    }
    EXPECT_EQ(driver.Transcript(), (Lines{"unreg h1 card 2 [io 0x310 len 32]", "close h1"}));
    EXPECT_EQ(driver.RegisteredRangeCount(), 0);
}

// Only placement empties the record before claiming; called on its own while
// the driver keeps refusing, the record fills up to its 20 items and stops.
TEST_F(WindrvrBoardTest, RegistrationRecordNeverOverflows) {
    driver.SetRefuseRegistrations(true);
    WindrvrBoard board;
    driver.ClearLog();
    for (int i = 0; i < 25; ++i) board.IoRangeRegister(0x300 + 0x20 * i);
    ASSERT_EQ(driver.Calls().size(), 20u);
    std::vector<std::uint32_t> bases;
    for (int i = 0; i < 20; ++i) bases.push_back(0x300 + 0x20 * i);
    EXPECT_EQ(Last().record, CardRecordBytes(20, bases));
    EXPECT_EQ(board.IoRangeIsRegistered(), 0);
    board.IoRangeUnregister();
    driver.SetRefuseRegistrations(false);
    board.IoRangeRegister(0x400);
    // Unregistration empties the record by its count alone; the driver reads
    // only the counted items, so the older ones may stay behind.
    bases[0] = 0x400;
    EXPECT_EQ(Last().record, CardRecordBytes(1, bases));
}

TEST_F(WindrvrBoardTest, RegisterWhileRegisteredSendsNothing) {
    WindrvrBoard board;
    board.IoRangeRegister(0x300);
    driver.ClearLog();
    board.IoRangeRegister(0x340);
    EXPECT_EQ(driver.Transcript(), Lines{});
    EXPECT_EQ(board.IoRangeIsRegistered(), 1);
}

}  // namespace
}  // namespace orvel
