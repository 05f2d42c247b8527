// The WINDRVR driver's wire protocol as the simulated driver reads it: the
// three control codes and the records sent with them, byte for byte
// (little-endian 32-bit fields). Written apart from the library's own
// statement of the same records, so that a slip on either side shows as a
// disagreement; one test compares the two field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel::sim {

constexpr std::uint32_t kIoctlTransfer = 0x9538240F;
constexpr std::uint32_t kIoctlCardRegister = 0x95382433;
constexpr std::uint32_t kIoctlCardUnregister = 0x95382437;

// Transfer commands this driver serves, and the card item it grants.
constexpr std::uint32_t kReadPortByte = 10;
constexpr std::uint32_t kWritePortByte = 13;
constexpr std::uint32_t kItemIo = 3;
constexpr std::uint32_t kItemIoFlag = 1;   // what a plain port range carries in its flag

// One byte in or out of one port.
struct TransferRecord {
    std::uint32_t command;
    std::uint32_t port;
    std::uint32_t unused[3];
    std::uint32_t data;   // bits 0..7: the byte written, or the byte read
};

// One resource of a card.
struct CardItem {
    std::uint32_t type;
    std::uint32_t flag;
    std::uint32_t address;
    std::uint32_t length;
    std::uint32_t rest[3];
};

constexpr std::uint32_t kCardItemsMax = 20;

// Sent to register, and again to unregister; a granted registration gets a
// nonzero card handle.
struct CardRecord {
    std::uint32_t itemCount;
    CardItem items[kCardItemsMax];
    std::uint32_t reserved;
    std::uint32_t cardHandle;
};

static_assert(sizeof(TransferRecord) == 24, "TransferRecord size");
static_assert(offsetof(TransferRecord, command) == 0, "TransferRecord.command");
static_assert(offsetof(TransferRecord, port) == 4, "TransferRecord.port");
static_assert(offsetof(TransferRecord, unused) == 8, "TransferRecord.unused");
static_assert(offsetof(TransferRecord, data) == 20, "TransferRecord.data");
static_assert(sizeof(CardItem) == 28, "CardItem size");
static_assert(offsetof(CardItem, flag) == 4, "CardItem.flag");
static_assert(offsetof(CardItem, address) == 8, "CardItem.address");
static_assert(offsetof(CardItem, length) == 12, "CardItem.length");
static_assert(offsetof(CardItem, rest) == 16, "CardItem.rest");
static_assert(sizeof(CardRecord) == 572, "CardRecord size");
static_assert(offsetof(CardRecord, items) == 4, "CardRecord.items");
static_assert(offsetof(CardRecord, reserved) == 564, "CardRecord.reserved");
static_assert(offsetof(CardRecord, cardHandle) == 568, "CardRecord.cardHandle");

// The record size each control code takes; 0 for a code the driver does not know.
constexpr std::uint32_t RecordSize(std::uint32_t code) {
    return code == kIoctlTransfer ? sizeof(TransferRecord)
           : code == kIoctlCardRegister || code == kIoctlCardUnregister ? sizeof(CardRecord)
                                                                        : 0;
}

}  // namespace orvel::sim
