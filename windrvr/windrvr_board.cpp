#include "windrvr_board.h"

namespace orvel {
namespace {

const char DRIVER_DEVICE_PATH[] = "\\\\.\\WINDRVR";

// The driver's byte count for every request of every board lands here;
// nothing reads it, so boards may share it.
DWORD bytesReturned;

}  // namespace

WindrvrBoard::WindrvrBoard()
    : Board(), cardRecord{}, readRecord{ReadPortByte, 0, {}, 0}, writeRecord{WritePortByte, 0, {}, 0} {
    driverHandle = CreateFileA(DRIVER_DEVICE_PATH, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (driverHandle == INVALID_HANDLE_VALUE) faultFlags |= FaultDriverNotOpen;
}

WindrvrBoard::~WindrvrBoard() {
    if (driverHandle == INVALID_HANDLE_VALUE) return;
    IoRangeUnregister();
    CloseHandle(driverHandle);
}

// The driver answers in the record itself. No overlapped structure is passed,
// so each request is complete when DeviceIoControl returns.
bool WindrvrBoard::Send(std::uint32_t code, void* record, std::uint32_t size) {
    return DeviceIoControl(driverHandle, code, record, size, nullptr, 0, &bytesReturned, nullptr) != 0;
}

// A byte transfer the open driver reports failed is kept as a fault; the
// transfer is not repeated and the caller's operation goes on (a failed read
// yields 0). Without a driver every request fails and FaultDriverNotOpen
// already says so. Registration has its own rule: only a nonzero cardHandle
// counts, whatever the request returns.
void WindrvrBoard::Transfer(TransferRecord& record) {
    if (!Send(IoctlTransfer, &record, sizeof record) && driverHandle != INVALID_HANDLE_VALUE)
        faultFlags |= FaultPortAccessFailed;
}

void WindrvrBoard::IoRangeRegister(std::uint32_t base) {
    if (cardRecord.cardHandle != 0) return;
    // The record has room for 20 items; a full record is not sent again.
    if (cardRecord.itemCount >= CARD_ITEMS_MAX) return;
    CardItem& item = cardRecord.items[cardRecord.itemCount++];
    item.type = ItemIo;
    item.flag = 1;
    item.address = base;
    item.length = PORT_RANGE_LENGTH;
    Send(IoctlCardRegister, &cardRecord, sizeof cardRecord);
}

void WindrvrBoard::IoRangeUnregister() {
    if (cardRecord.cardHandle != 0) {
        Send(IoctlCardUnregister, &cardRecord, sizeof cardRecord);
        cardRecord.cardHandle = 0;
    }
    cardRecord.itemCount = 0;
}

// The data field is cleared before a read, so a read the driver did not
// perform (no device) yields 0.
std::int32_t WindrvrBoard::PortByteGet(std::uint32_t port) {
    readRecord.port = port;
    readRecord.data = 0;
    Transfer(readRecord);
    return static_cast<std::int32_t>(readRecord.data & 0xFF);
}

void WindrvrBoard::PortByteSet(std::uint32_t port, std::int32_t value) {
    writeRecord.port = port;
    writeRecord.data = static_cast<std::uint8_t>(value);
    Transfer(writeRecord);
}

std::int32_t WindrvrBoard::DriverIsOpen() { return driverHandle != INVALID_HANDLE_VALUE ? 1 : 0; }

std::int32_t WindrvrBoard::IoRangeIsRegistered() { return cardRecord.cardHandle != 0 ? 1 : 0; }

}  // namespace orvel
