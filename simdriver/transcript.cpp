/*
 * Turns each logged driver call into one line of text, and keeps those entries in a bounded ring.
 * Log::Next hands out an entry whose per-call fields have been reset, and the driver fills it
 * through TakeOpen or TakeRequest. Entry::Line reads the raw record bytes back as little-endian
 * words. It gives common requests a short form and lists any unexpected nonzero word as "
 * @offset=value". SetLimit and Clear reshape the ring that Next writes into, and that ForEach
 * walks oldest first.
 */
#include "transcript.h"

#include <cstdio>
#include <cstring>

namespace orvel::sim {
namespace {

// Little-endian read of four bytes at `offset`, whatever the host's byte order.
std::uint32_t Get32(const std::uint8_t* p, std::uint32_t offset) {
    return std::uint32_t(p[offset]) | std::uint32_t(p[offset + 1]) << 8 |
           std::uint32_t(p[offset + 2]) << 16 | std::uint32_t(p[offset + 3]) << 24;
}

// A width of 0 gives no padding; Hex(5, 2) gives "0x05".
std::string Hex(std::uint32_t v, int width = 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", width, v);
    return buf;
}

// Fields of a record that a well-behaved caller leaves zero, shown only when
// they are not, so that a clean transcript stays short.
std::string NonZeroFields(const std::uint8_t* p, std::uint32_t from, std::uint32_t to) {
    std::string s;
    // Offsets are relative to `p`. For example, a nonzero word at offset 12 shows as " @12=0x...".
    for (std::uint32_t off = from; off < to; off += 4)
        if (std::uint32_t v = Get32(p, off)) s += " @" + std::to_string(off) + "=" + Hex(v);
    return s;
}

std::string DescribeItem(const std::uint8_t* item) {
    const std::uint32_t type = Get32(item, offsetof(CardItem, type));
    const std::uint32_t flag = Get32(item, offsetof(CardItem, flag));
    const std::uint32_t addr = Get32(item, offsetof(CardItem, address));
    const std::uint32_t len = Get32(item, offsetof(CardItem, length));
    const std::string rest = NonZeroFields(item, offsetof(CardItem, rest), sizeof(CardItem));
    // The short "io" form appears only when the item's trailing fields are all zero; otherwise
    // every field is spelled out.
    if (type == kItemIo && flag == kItemIoFlag && rest.empty())
        return "io " + Hex(addr) + " len " + std::to_string(len);
    return "item type " + std::to_string(type) + " flag " + std::to_string(flag) + " " + Hex(addr) +
           " len " + std::to_string(len) + rest;
}

// "[io 0x300 len 32]" plus anything unusual elsewhere in the record.
std::string DescribeCard(const std::uint8_t* rec) {
    const std::uint32_t count = Get32(rec, offsetof(CardRecord, itemCount));
    // The item count is clamped, so a huge caller-supplied count cannot walk past the record's
    // item array.
    const std::uint32_t shown = count < kCardItemsMax ? count : kCardItemsMax;
    const std::uint32_t items = offsetof(CardRecord, items);
    std::string s = "[";
    for (std::uint32_t i = 0; i < shown; ++i) {
        if (i) s += ", ";
        s += DescribeItem(rec + items + sizeof(CardItem) * i);
    }
    s += "]";
    if (count > kCardItemsMax) s += " count=" + std::to_string(count);
    // This covers the item slots past the shown ones, up to cardHandle. With a count of 1, any
    // nonzero word in the unused slots still appears.
    s += NonZeroFields(rec, items + sizeof(CardItem) * shown, offsetof(CardRecord, cardHandle));
    return s;
}

std::string HandleName(const Entry& e) {
    // A nonzero number means the handle was open, so the transcript uses its short name.
    if (e.number != 0) return "h" + std::to_string(e.number);
    if (e.handle == kInvalidHandle) return "invalid";
    return "bad:" + Hex(e.handle);
}

std::string DescribeRequest(const Entry& e) {
    const std::string who = HandleName(e);
    if (e.outcome == Outcome::Malformed)
        return "ioctl " + who + " " + Hex(e.code, 8) + " size=" + std::to_string(e.size);
    if (e.IsTransfer()) {
        const std::uint8_t* rec = e.transfer;
        const std::uint32_t command = Get32(rec, offsetof(TransferRecord, command));
        const std::uint32_t port = Get32(rec, offsetof(TransferRecord, port));
        const std::uint32_t data = Get32(rec, offsetof(TransferRecord, data));
        const std::uint32_t unused = offsetof(TransferRecord, unused);
        // Only the low byte is printed as the written value. The full word is added only when its
        // upper bits are set, so 0x1FF shows as "0xFF data=0x1FF".
        if (command == kWritePortByte)
            return "W " + who + " " + Hex(port) + " " + Hex(data & 0xFF, 2) +
                   NonZeroFields(rec, unused, offsetof(TransferRecord, data)) +
                   (data > 0xFF ? " data=" + Hex(data) : "");
        // A read lists every nonzero word from the unused field to the record's end.
        if (command == kReadPortByte) return "R " + who + " " + Hex(port) + NonZeroFields(rec, unused, sizeof(TransferRecord));
        return "T " + who + " command=" + std::to_string(command) + " " + Hex(port);
    }
    const std::uint8_t* rec = e.bytes.data();
    const std::uint32_t card = Get32(rec, offsetof(CardRecord, cardHandle));
    if (e.code == kIoctlCardRegister)
        return "reg " + who + " " + DescribeCard(rec) + (card ? " card-in=" + std::to_string(card) : "");
    return "unreg " + who + " card " + std::to_string(card) + " " + DescribeCard(rec);
}

std::string OutcomeText(const Entry& e) {
    switch (e.outcome) {
    case Outcome::Served: return "";
    case Outcome::Failed:
    // A malformed request shares the plain failed text; its difference shows in the request part
    // of the line.
    case Outcome::Malformed: return " -> failed";
    case Outcome::Read: return " -> " + Hex(e.value, 2);
    case Outcome::NotRead: return " -> not read";
    case Outcome::Granted: return " -> card " + std::to_string(e.value);
    case Outcome::Refused: return " -> refused";
    case Outcome::PastPortSpace: return " -> refused: past the 16-bit port space";
    case Outcome::NoRoom: return " -> refused: the driver holds no more ranges or boards";
    }
    return "";
}

}  // namespace

std::vector<std::uint8_t> Entry::Record() const {
    if (kind != Kind::Request) return {};
    // A transfer keeps its record in the fixed array rather than in `bytes`, so it is copied out
    // from there.
    if (IsTransfer()) return std::vector<std::uint8_t>(transfer, transfer + sizeof transfer);
    return bytes;
}

std::string Entry::Line() const {
    switch (kind) {
    case Kind::Open: {
        // TakeOpen sets value to 1 when no path came, which is what selects "(null)" here.
        const std::string path = value ? "(null)" : std::string(bytes.begin(), bytes.end());
        return "open " + path + " access=" + Hex(size) + " share=" + Hex(open[0]) +
               " disposition=" + std::to_string(open[1]) + " flags=" + Hex(open[2]) + " -> " +
               HandleName(*this);
    }
    case Kind::Close: return "close " + HandleName(*this) + (ok ? "" : " -> failed");
    case Kind::Request: break;
    }
    std::string line = DescribeRequest(*this) + OutcomeText(*this);
    if (watchdogFired) line += " (watchdog fired)";
    if (hasOut) line += " out=" + std::to_string(outSize);
    if (overlapped) line += " overlapped";
    return line;
}

Entry& Log::Next() {
    Entry* e = &scratch_;
    if (limit_ != 0) {
        if (ring_.size() < limit_) {
            ring_.emplace_back();
            e = &ring_.back();
            ++count_;
        } else {
            // Once the ring is full, the slot after the newest is the oldest one. With limit 3 and
            // entries 0 to 2 held, the fourth call reuses ring_[0] and first_ becomes 1.
            e = &ring_[(first_ + count_) % ring_.size()];
            if (count_ == ring_.size()) first_ = (first_ + 1) % ring_.size();
            else ++count_;
        }
    }
    // Only these fields are reset. Kind, handle, code, size, open and transfer keep the reused
    // entry's values, so the caller must set them.
    e->outcome = Outcome::Served;
    e->ok = e->watchdogFired = e->overlapped = e->hasOut = false;
    e->number = e->outSize = e->value = 0;
    e->bytes.clear();
    return *e;
}

void Log::SetLimit(std::size_t limit) {
    std::vector<Entry> kept;
    // The newest min(count_, limit) entries are kept and laid out oldest first from index 0. An
    // empty ring skips the loop, so the modulo never divides by zero.
    const std::size_t keep = count_ < limit ? count_ : limit;
    kept.reserve(keep);
    for (std::size_t i = count_ - keep; i < count_; ++i) kept.push_back(std::move(ring_[(first_ + i) % ring_.size()]));
    ring_ = std::move(kept);
    first_ = 0;
    count_ = ring_.size();
    limit_ = limit;
}

void Log::Clear() {
    // The limit is kept; only the entries go.
    ring_.clear();
    first_ = count_ = 0;
}

void Entry::TakeOpen(const char* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                     std::uint32_t flags) {
    size = access;
    open[0] = share;
    open[1] = disposition;
    open[2] = flags;
    if (path) bytes.assign(path, path + std::strlen(path));
    else value = 1;
}

void Entry::TakeRequest(std::uint32_t requestCode, std::uint32_t recordSize, const void* out, std::uint32_t outBytes,
                        bool isOverlapped) {
    code = requestCode;
    size = recordSize;
    // A request counts as having output if either a buffer or a nonzero size came, even one
    // without the other.
    hasOut = out != nullptr || outBytes != 0;
    outSize = outBytes;
    overlapped = isOverlapped;
}

}  // namespace orvel::sim
