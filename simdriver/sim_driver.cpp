#include "sim_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace simdrv {
namespace {

// The driver's side of the three control codes and their records.
constexpr std::uint32_t kTransfer = 0x9538240F;
constexpr std::uint32_t kCardRegister = 0x95382433;
constexpr std::uint32_t kCardUnregister = 0x95382437;
constexpr std::uint32_t kTransferSize = 24;
constexpr std::uint32_t kCardSize = 572;

constexpr std::uint32_t kReadPortByte = 10;
constexpr std::uint32_t kWritePortByte = 13;
constexpr std::uint32_t kItemIo = 3;
constexpr std::uint32_t kMaxItems = 20;
constexpr std::uint32_t kItemSize = 28;
constexpr std::uint32_t kItemsOffset = 4;
constexpr std::uint32_t kCardHandleOffset = 568;

std::uint32_t Get32(const std::uint8_t* p, std::uint32_t offset) {
    return std::uint32_t(p[offset]) | std::uint32_t(p[offset + 1]) << 8 |
           std::uint32_t(p[offset + 2]) << 16 | std::uint32_t(p[offset + 3]) << 24;
}

void Put32(std::uint8_t* p, std::uint32_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[offset + i] = std::uint8_t(v >> (8 * i));
}

std::string Hex(std::uint32_t v, int width = 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", width, v);
    return buf;
}

// Fields of a record that a well-behaved caller leaves zero, shown only when
// they are not, so that a clean transcript stays short.
std::string NonZeroFields(const std::uint8_t* p, std::uint32_t from, std::uint32_t to) {
    std::string s;
    for (std::uint32_t off = from; off < to; off += 4)
        if (std::uint32_t v = Get32(p, off))
            s += " @" + std::to_string(off) + "=" + Hex(v);
    return s;
}

std::string DescribeItem(const std::uint8_t* item) {
    const std::uint32_t type = Get32(item, 0), flag = Get32(item, 4);
    const std::uint32_t addr = Get32(item, 8), len = Get32(item, 12);
    std::string rest = NonZeroFields(item, 16, kItemSize);
    if (type == kItemIo && flag == 1 && rest.empty())
        return "io " + Hex(addr) + " len " + std::to_string(len);
    return "item type " + std::to_string(type) + " flag " + std::to_string(flag) + " " +
           Hex(addr) + " len " + std::to_string(len) + rest;
}

// "[io 0x300 len 32]" plus anything unusual elsewhere in the record.
std::string DescribeCard(const std::uint8_t* rec) {
    const std::uint32_t count = Get32(rec, 0);
    const std::uint32_t shown = count < kMaxItems ? count : kMaxItems;
    std::string s = "[";
    for (std::uint32_t i = 0; i < shown; ++i) {
        if (i) s += ", ";
        s += DescribeItem(rec + kItemsOffset + kItemSize * i);
    }
    s += "]";
    if (count > kMaxItems) s += " count=" + std::to_string(count);
    s += NonZeroFields(rec, kItemsOffset + kItemSize * shown, kCardHandleOffset);
    return s;
}

}  // namespace

// A range ends where it ends in 64 bits: one that reaches past the last
// port does not wrap round to port 0, and no sum of two ports overflows.
std::uint64_t Driver::End(const Span& span) { return std::uint64_t(span.first) + span.length; }

bool Driver::Holds(const Span& span, std::uint32_t port) {
    return port >= span.first && port < End(span);
}

Driver::Driver() {
    // Lets a person watch a program's board traffic as it happens.
    const char* trace = std::getenv("ORVEL_SIM_TRACE");
    trace_ = trace != nullptr && *trace != '\0' && *trace != '0';
}

Driver& TheDriver() {
    static Driver driver;
    return driver;
}

std::string Driver::HandleName(Handle h) const {
    auto it = open_.find(h);
    if (it != open_.end()) return "h" + std::to_string(it->second);
    if (h == kInvalidHandle) return "invalid";
    return "bad:" + Hex(h);
}

void Driver::Log(Call::Kind kind, Handle h, std::uint32_t code, std::vector<std::uint8_t> record,
                 bool ok, std::string line) {
    Call c;
    c.kind = kind;
    c.handle = h;
    c.code = code;
    c.record = std::move(record);
    c.ok = ok;
    c.line = std::move(line);
    if (trace_) {
        std::printf("  driver: %s\n", c.line.c_str());
        std::fflush(stdout);   // keeps its place among the program's own output
    }
    if (logLimit_ == 0) return;
    if (calls_.size() >= logLimit_)
        calls_.erase(calls_.begin(), calls_.begin() + std::ptrdiff_t(calls_.size() / 2 + 1));
    calls_.push_back(std::move(c));
}

Handle Driver::Open(const char* path, std::uint32_t access, std::uint32_t share,
                    std::uint32_t disposition, std::uint32_t flags) {
    Guard guard(lock_.mutex);
    const bool ok = present_ && path && std::strcmp(path, kDevicePath) == 0;
    Handle h = kInvalidHandle;
    if (ok) {
        h = nextHandle_;
        nextHandle_ += 4;
        open_[h] = ++opened_;
    }
    std::string line = std::string("open ") + (path ? path : "(null)") + " access=" +
                       Hex(access) + " share=" + Hex(share) + " disposition=" +
                       std::to_string(disposition) + " flags=" + Hex(flags) + " -> " +
                       HandleName(h);
    Log(Call::Kind::Open, h, 0, {}, ok, std::move(line));
    return h;
}

bool Driver::Close(Handle h) {
    Guard guard(lock_.mutex);
    const bool ok = open_.count(h) != 0;
    std::string line = "close " + HandleName(h);
    if (ok) {
        // A handle that goes away takes its registrations with it.
        for (auto it = cards_.begin(); it != cards_.end();)
            it = it->second.owner == h ? cards_.erase(it) : std::next(it);
        open_.erase(h);
    } else {
        line += " -> failed";
    }
    Log(Call::Kind::Close, h, 0, {}, ok, std::move(line));
    return ok;
}

std::string Driver::Describe(Handle h, std::uint32_t code, const std::uint8_t* rec) const {
    const std::string who = HandleName(h);
    if (code == kTransfer) {
        const std::uint32_t command = Get32(rec, 0), port = Get32(rec, 4);
        const std::uint32_t data = Get32(rec, 20);
        if (command == kWritePortByte)
            return "W " + who + " " + Hex(port) + " " + Hex(data & 0xFF, 2) +
                   NonZeroFields(rec, 8, 20) + (data > 0xFF ? " data=" + Hex(data) : "");
        if (command == kReadPortByte)
            return "R " + who + " " + Hex(port) + NonZeroFields(rec, 8, 24);
        return "T " + who + " command=" + std::to_string(command) + " " + Hex(port);
    }
    if (code == kCardRegister) {
        const std::uint32_t in = Get32(rec, kCardHandleOffset);
        return "reg " + who + " " + DescribeCard(rec) +
               (in ? " card-in=" + std::to_string(in) : "");
    }
    return "unreg " + who + " card " + std::to_string(Get32(rec, kCardHandleOffset)) + " " +
           DescribeCard(rec);
}

bool Driver::NullRequest(std::uint32_t code, void* record, std::uint32_t recordSize) {
    nullRequests_.value.fetch_add(1, std::memory_order_relaxed);
    if (code == kCardRegister && record != nullptr && recordSize == kCardSize)
        Put32(static_cast<std::uint8_t*>(record), kCardHandleOffset, 1);
    return true;
}

bool Driver::Request(Handle h, std::uint32_t code, void* record, std::uint32_t recordSize,
                     const void* out, std::uint32_t outSize, bool overlapped) {
    if (null_.Load()) return NullRequest(code, record, recordSize);
    Guard guard(lock_.mutex);
    ++requests_;
    auto rec = static_cast<std::uint8_t*>(record);
    // The log keeps the record as the caller sent it, before the driver answers.
    std::vector<std::uint8_t> sent;
    if (rec) sent.assign(rec, rec + recordSize);

    const std::uint32_t expected = code == kTransfer ? kTransferSize
                                   : (code == kCardRegister || code == kCardUnregister)
                                       ? kCardSize
                                       : 0;
    std::string line;
    bool ok = false;
    if (expected == 0 || recordSize != expected || rec == nullptr) {
        line = "ioctl " + HandleName(h) + " " + Hex(code, 8) + " size=" +
               std::to_string(recordSize) + " -> failed";
    } else {
        line = Describe(h, code, rec);
        if (failLater_ && servedBeforeFailing_-- == 0) {
            failLater_ = false;
            failRequests_ = true;
        }
        if (open_.count(h) == 0 || failRequests_)
            line += " -> failed";
        else if (code == kTransfer)
            ok = Transfer(rec, line);
        else if (code == kCardRegister)
            ok = CardRegister(h, rec, line);
        else
            ok = CardUnregister(h, rec, line);
    }
    if (out || outSize) line += " out=" + std::to_string(outSize);
    if (overlapped) line += " overlapped";
    Log(Call::Kind::Request, h, code, std::move(sent), ok, std::move(line));
    return ok;
}

bool Driver::Transfer(std::uint8_t* rec, std::string& line) {
    const std::uint32_t command = Get32(rec, 0), port = Get32(rec, 4);
    if (command != kWritePortByte && command != kReadPortByte) {
        line += " -> failed";
        return false;
    }
    std::uint32_t offset = 0;
    const SimBoard* board = model_ == PortModel::Boards ? BoardOwning(port, offset) : nullptr;
    const bool wasExpired = board && board->WatchdogExpired();
    if (command == kWritePortByte) {
        PortWrite(port, std::uint8_t(Get32(rec, 20)));
    } else if (skipReads_) {
        line += " -> not read";
    } else {
        const std::uint8_t byte = PortRead(port);
        Put32(rec, 20, byte);
        line += " -> " + Hex(byte, 2);
    }
    // The moment a board's watchdog would have fired shows in the transcript.
    if (board && !wasExpired && board->WatchdogExpired()) line += " (watchdog fired)";
    return true;
}

// A scripted port answers with its script; otherwise the port model does,
// and a board still sees the access.
std::uint8_t Driver::PortRead(std::uint32_t port) {
    std::uint8_t byte = 0xFF;   // an empty bus
    std::uint32_t offset = 0;
    if (model_ == PortModel::Loopback)
        byte = PortLatch(port);
    else if (SimBoard* board = BoardOwning(port, offset))
        byte = board->Read(offset);
    auto it = scripted_.find(port);
    if (it == scripted_.end()) return byte;
    PortInput& in = it->second;
    if (!in.queue.empty()) {
        in.last = in.queue.front();
        in.queue.pop_front();
    }
    return in.last;
}

void Driver::PortWrite(std::uint32_t port, std::uint8_t byte) {
    latch_[port] = byte;
    std::uint32_t offset = 0;
    if (model_ == PortModel::Boards)
        if (SimBoard* board = BoardOwning(port, offset)) board->Write(offset, byte);
}

SimBoard* Driver::BoardOwning(std::uint32_t port, std::uint32_t& offset) {
    for (const auto& entry : cards_)
        for (const Span& span : entry.second.spans)
            if (Holds(span, port) && port - span.first < SimBoard::kPortCount) {
                offset = port - span.first;
                return &boards_[span.first];
            }
    return nullptr;
}

bool Driver::CardRegister(Handle h, std::uint8_t* rec, std::string& line) {
    const std::uint32_t count = Get32(rec, 0);
    bool refused = refuseRegistrations_ || count == 0 || count > kMaxItems;
    Card wanted{h, {}};
    for (std::uint32_t i = 0; !refused && i < count; ++i) {
        const std::uint8_t* item = rec + kItemsOffset + kItemSize * i;
        const Span span{Get32(item, 8), Get32(item, 12)};
        refused = Get32(item, 0) != kItemIo || span.length == 0 || Claimed(span, h);
        wanted.spans.push_back(span);
    }
    if (refused) {
        line += " -> refused";
        return false;
    }
    const std::uint32_t card = nextCard_++;
    cards_[card] = wanted;
    Put32(rec, kCardHandleOffset, card);
    line += " -> card " + std::to_string(card);
    return true;
}

// A port range belongs to one handle at a time.
bool Driver::Claimed(const Span& span, Handle except) const {
    for (const auto& entry : cards_) {
        if (entry.second.owner == except) continue;
        for (const Span& other : entry.second.spans)
            if (span.first < End(other) && other.first < End(span)) return true;
    }
    return false;
}

bool Driver::CardUnregister(Handle h, std::uint8_t* rec, std::string& line) {
    auto it = cards_.find(Get32(rec, kCardHandleOffset));
    if (it == cards_.end() || it->second.owner != h) {
        line += " -> failed";
        return false;
    }
    cards_.erase(it);
    return true;
}

int Driver::RegisteredRangeCount() const {
    Guard guard(lock_.mutex);
    int n = 0;
    for (const auto& entry : cards_) n += static_cast<int>(entry.second.spans.size());
    return n;
}

int Driver::OpenHandleCount() const {
    Guard guard(lock_.mutex);
    return static_cast<int>(open_.size());
}

std::uint64_t Driver::RequestCount() const {
    Guard guard(lock_.mutex);
    return requests_ + nullRequests_.Load();
}

void Driver::Reset() {
    Guard guard(lock_.mutex);
    const bool trace = trace_;
    *this = Driver();
    trace_ = trace;
}
void Driver::SetPortModel(PortModel model) {
    Store(model_, model);
    null_.value.store(model == PortModel::Null, std::memory_order_relaxed);
}
void Driver::SetPresent(bool present) { Store(present_, present); }
void Driver::SetRefuseRegistrations(bool refuse) { Store(refuseRegistrations_, refuse); }
void Driver::SetFailRequests(bool fail) {
    Guard guard(lock_.mutex);
    failRequests_ = fail;
    failLater_ = false;
}
void Driver::SetFailRequestsAfter(std::uint64_t requests) {
    Guard guard(lock_.mutex);
    failRequests_ = false;
    failLater_ = true;
    servedBeforeFailing_ = requests;
}
void Driver::SetSkipReads(bool skip) { Store(skipReads_, skip); }
void Driver::SetTrace(bool on) { Store(trace_, on); }
void Driver::ClearLog() {
    Guard guard(lock_.mutex);
    calls_.clear();
}
void Driver::SetLogLimit(std::size_t calls) {
    Guard guard(lock_.mutex);
    logLimit_ = calls;
    if (calls_.size() > calls) calls_.erase(calls_.begin(), calls_.end() - std::ptrdiff_t(calls));
}

SimBoard& Driver::BoardAt(std::uint32_t base) {
    Guard guard(lock_.mutex);
    return boards_[base];
}

void Driver::BoardsClear() {
    Guard guard(lock_.mutex);
    for (auto& entry : boards_) entry.second = SimBoard();
}

void Driver::ScriptPort(std::uint32_t port, const std::vector<std::uint8_t>& bytes) {
    Guard guard(lock_.mutex);
    PortInput& in = scripted_[port];
    in.queue.assign(bytes.begin(), bytes.end());
}

std::uint8_t Driver::PortLatch(std::uint32_t port) const {
    // Called with the lock held from inside the driver, and from tests when
    // no request is in flight.
    auto it = latch_.find(port);
    return it == latch_.end() ? 0 : it->second;
}

std::vector<std::string> Driver::Transcript() const {
    Guard guard(lock_.mutex);
    std::vector<std::string> lines;
    for (const Call& c : calls_) lines.push_back(c.line);
    return lines;
}

std::string Driver::TranscriptText() const {
    Guard guard(lock_.mutex);
    std::string text;
    for (const Call& c : calls_) text += c.line + "\n";
    return text;
}

}  // namespace simdrv
