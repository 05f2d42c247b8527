/*
 * Serves the three kernel services from one process-wide driver and logs every call. Each call
 * becomes a Request: its Sent part is decoded from the library's arguments and its Answer part
 * comes from the driver's settings and state. Control decodes a transfer or card record, counts
 * the request, applies the fail settings, then hands the request to Transfer, CardRegister or
 * CardUnregister, which may write back into the caller's record. Handles are numbered from 0x100
 * and index open_. Each card range belongs to the handle that registered it and is freed when that
 * handle closes.
 */
#include "recording_driver.h"

#include <windows.h>

#include <cstring>

#include "driver_protocol.h"

namespace orvel::fuzz::driver {
namespace {

// The driver's side of the wire: the control codes and record layouts as
// the simulated driver states them.
using orvel::sim::CardItem;
using orvel::sim::CardRecord;
using orvel::sim::TransferRecord;
// The only path Open accepts; any other path, or any other open argument, logs the request as
// Malformed and hands out no handle.
constexpr char kDevicePath[] = "\\\\.\\WINDRVR";

// Copies the record out with memcpy, so a caller's buffer is read whatever its alignment.
template <typename Record>
Record Load(const void* in) {
    Record r;
    std::memcpy(&r, in, sizeof r);
    return r;
}

// Keeps the low 32 bits of the pointer value; CreateFileA builds its HANDLE from the same number,
// so handles go to the library and back unchanged.
Handle ToHandle(HANDLE h) { return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(h)); }

}  // namespace

// Made on first use and shared by every input of the process.
Driver& TheDriver() {
    static Driver driver;
    return driver;
}

// requests_ is left as it is, so a count taken before a Reset still measures the requests made
// after it.
void Driver::Reset() {
    present_ = true;
    refuse_ = failAll_ = skipReads_ = false;
    failAfter_ = -1;
    nextHandle_ = 0x100;
    nextCard_ = 1;
    std::memset(open_, 0, sizeof open_);
    for (Card& c : cards_) c = Card{};
    std::memset(latch_, 0, sizeof latch_);
    scriptedCount_ = 0;
    queuedCount_ = queuedNext_ = 0;
    log_.clear();
}

// Only one port is scripted at a time: a new script replaces the old one and any reads it had
// left.
void Driver::ScriptPort(std::uint32_t port, std::uint8_t byte, int count) {
    scriptedPort_ = port;
    scriptedByte_ = byte;
    scriptedCount_ = count;
}

// Replaces any bytes still queued and starts again from the first; more than kQueued bytes are cut
// to kQueued.
void Driver::QueueReads(const std::uint8_t* bytes, int count) {
    queuedCount_ = count < kQueued ? count : kQueued;
    queuedNext_ = 0;
    std::memcpy(queued_, bytes, static_cast<std::size_t>(queuedCount_));
}

int Driver::OpenHandles() const {
    int n = 0;
    for (bool o : open_) n += o;
    return n;
}

int Driver::Ranges() const {
    int n = 0;
    for (const Card& c : cards_) n += c.number != 0;
    return n;
}

// A handle below 0x100, or kInvalidHandle, wraps to a large unsigned index and fails the bound:
// 0xFFFFFFFF - 0x100 is 0xFFFFFEFF, far above 64.
bool Driver::IsOpen(Handle h) const {
    const std::uint32_t i = h - 0x100;
    return i < kHandles && open_[i];
}

Handle Driver::Open(const char* path, std::uint32_t access, std::uint32_t share, const void* security,
                    std::uint32_t disposition, std::uint32_t flags, const void* templateFile) {
    Request r;
    r.sent.kind = Sent::Kind::Open;
    const bool wellFormed = path && std::strcmp(path, kDevicePath) == 0 && access == GENERIC_READ &&
                            share == (FILE_SHARE_READ | FILE_SHARE_WRITE) && !security &&
                            disposition == OPEN_EXISTING && flags == FILE_FLAG_OVERLAPPED && !templateFile;
    if (!wellFormed) r.sent.kind = Sent::Kind::Malformed;
    // Handles 0x100..0x13F are handed out once each and not reused until Reset, so after 64 opens
    // every Open fails.
    if (wellFormed && present_ && nextHandle_ - 0x100 < kHandles) {
        r.answer.opened = nextHandle_++;
        open_[r.answer.opened - 0x100] = true;
        r.answer.ok = true;
    }
    log_.push_back(r);
    return r.answer.opened;
}

bool Driver::Close(Handle h) {
    Request r;
    r.sent.kind = Sent::Kind::Close;
    r.sent.handle = h;
    if (IsOpen(h)) {
        open_[h - 0x100] = false;
        for (Card& c : cards_)   // the handle's ranges go with it
            if (c.number && c.owner == h) c = Card{};
        r.answer.ok = true;
    }
    log_.push_back(r);
    return r.answer.ok;
}

bool Driver::Control(Handle h, std::uint32_t code, void* in, std::uint32_t inSize, const void* out,
                     std::uint32_t outSize, const void* overlapped) {
    Request r;
    r.sent.handle = h;
    r.sent.data = code;
    auto* record = static_cast<std::uint8_t*>(in);
    // A transfer whose command is neither a port read nor a port write still stays Malformed, with
    // data holding the control code.
    const bool plain = record && !out && outSize == 0 && !overlapped && inSize == orvel::sim::RecordSize(code);
    if (plain && code == orvel::sim::kIoctlTransfer) {
        const auto t = Load<TransferRecord>(record);
        if (t.command == orvel::sim::kReadPortByte || t.command == orvel::sim::kWritePortByte) {
            r.sent.kind = t.command == orvel::sim::kReadPortByte ? Sent::Kind::Read : Sent::Kind::Write;
            r.sent.port = t.port;
            r.sent.data = r.sent.kind == Sent::Kind::Write ? t.data : 0;
        }
    } else if (plain && (code == orvel::sim::kIoctlCardRegister || code == orvel::sim::kIoctlCardUnregister)) {
        const auto c = Load<CardRecord>(record);
        r.sent.kind = code == orvel::sim::kIoctlCardRegister ? Sent::Kind::Register : Sent::Kind::Unregister;
        r.sent.items = c.itemCount;
        r.sent.type = c.items[0].type;
        r.sent.flag = c.items[0].flag;
        r.sent.port = c.items[0].address;
        r.sent.length = c.items[0].length;
        r.sent.card = c.cardHandle;
        r.sent.data = 0;
    }

    // Counted before any check, so malformed requests and requests on closed handles also use up
    // the input's request budget.
    ++requests_;
    const bool serving = IsOpen(h) && !failAll_ && r.sent.kind != Sent::Kind::Malformed;
    if (serving) {
        // With failAfter_ at 2, the first two served requests succeed. The third finds 0 and sets
        // failAll_, so it and every later request fail.
        if (failAfter_ == 0) failAll_ = true;
        if (failAfter_ > 0) --failAfter_;
    }
    if (serving && !failAll_) {
        switch (r.sent.kind) {
        case Sent::Kind::Read:
        case Sent::Kind::Write: r.answer.ok = Transfer(r, record); break;
        case Sent::Kind::Register: r.answer.ok = CardRegister(r, record); break;
        case Sent::Kind::Unregister: r.answer.ok = CardUnregister(r); break;
        default: break;
        }
    }
    log_.push_back(r);
    return r.answer.ok;
}

// Queued bytes come first, whatever the port; then the scripted port's remaining count; then the
// last byte written to that port modulo 1024.
std::uint8_t Driver::ByteFor(std::uint32_t port) {
    if (queuedNext_ < queuedCount_) return queued_[queuedNext_++];
    if (scriptedCount_ > 0 && port == scriptedPort_) {
        --scriptedCount_;
        return scriptedByte_;
    }
    return latch_[port % sizeof latch_];
}

// Writes always succeed and set the latch, so a later read of the same port, or of one 1024 ports
// away, returns that byte.
bool Driver::Transfer(Request& r, std::uint8_t* record) {
    if (r.sent.kind == Sent::Kind::Write) {
        latch_[r.sent.port % sizeof latch_] = static_cast<std::uint8_t>(r.sent.data);
        return true;
    }
    if (skipReads_) return true;   // answered, not performed: the record stays as sent
    r.answer.performed = true;
    r.answer.byte = ByteFor(r.sent.port);
    auto t = Load<TransferRecord>(record);
    // Only the low byte is replaced; the upper 24 bits of the data field stay as the library sent
    // them.
    t.data = (t.data & ~0xFFu) | r.answer.byte;
    std::memcpy(record, &t, sizeof t);
    return true;
}

// Grants every item's range unless registrations are refused, an item is not
// a port range, or a range overlaps one already held (compared in 64 bits, so
// a range near the top of the port space neither wraps nor hides an overlap).
bool Driver::CardRegister(Request& r, std::uint8_t* record) {
    auto c = Load<CardRecord>(record);
    if (refuse_ || c.itemCount == 0 || c.itemCount > orvel::sim::kCardItemsMax) return false;
    Card* slot = nullptr;
    // Takes the last free slot found; with all 64 held, the registration fails.
    for (Card& held : cards_)
        if (!held.number) slot = &held;
    if (!slot) return false;
    Card granted;
    for (std::uint32_t i = 0; i < c.itemCount; ++i) {
        const CardItem& item = c.items[i];
        const std::uint64_t first = item.address, end = first + item.length;
        // A zero-length item is refused. The end is computed in 64 bits, so 0xFFFFFFF0 + 0x20
        // gives 0x100000010, above first.
        if (item.type != orvel::sim::kItemIo || end == first) return false;
        for (const Card& held : cards_)
            if (held.number && first < held.end && held.first < end) return false;
        // Every item is checked for overlap, but only item 0's range is kept as the card's range.
        if (i == 0) granted = Card{0, r.sent.handle, first, end};
    }
    granted.number = nextCard_++;
    *slot = granted;
    // The card number is written back into the caller's record, which is how the library learns
    // it.
    r.answer.card = c.cardHandle = granted.number;
    std::memcpy(record, &c, sizeof c);
    return true;
}

// Only the handle that registered the card can release it. A card number of 0 never matches,
// because free slots hold number 0.
bool Driver::CardUnregister(const Request& r) {
    for (Card& c : cards_)
        if (c.number && c.number == r.sent.card && c.owner == r.sent.handle) {
            c = Card{};
            return true;
        }
    return false;
}

}  // namespace orvel::fuzz::driver

// The kernel services, served by the fuzzer's driver.
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
    const orvel::fuzz::driver::Handle h =
        orvel::fuzz::driver::TheDriver().Open(path, access, share, security, disposition, flags, templateFile);
    return h == orvel::fuzz::driver::kInvalidHandle ? INVALID_HANDLE_VALUE
                                        : reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h));
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    const bool ok = orvel::fuzz::driver::TheDriver().Control(orvel::fuzz::driver::ToHandle(device), code, in, inSize, out, outSize,
                                                 overlapped);
    // On success the whole input size is reported as returned.
    if (bytesReturned) *bytesReturned = ok ? inSize : 0;
    return ok ? 1 : 0;
}

BOOL WINAPI CloseHandle(HANDLE handle) { return orvel::fuzz::driver::TheDriver().Close(orvel::fuzz::driver::ToHandle(handle)) ? 1 : 0; }
