#include "sim_driver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orvel::sim {
namespace {

constexpr Handle kFirstHandle = 0x100;   // handles are kFirstHandle + 4 * serial
constexpr std::size_t kKeptBytesMax = 4096;   // of a malformed request's record, for its log entry

bool Enabled(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' && *value != '0';
}

// The region ORVEL_SIM_SHARED names, or private memory when it names none or
// cannot be had (said on standard error: the program then runs alone).
std::unique_ptr<StateRegion> OpenRegion() {
    const char* name = std::getenv("ORVEL_SIM_SHARED");
    bool created = false;
    if (name != nullptr && *name != '\0') {
        try {
            return StateRegion::Open(name, sizeof(State), created);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "orvel simulated driver: ORVEL_SIM_SHARED=%s: %s; boards stay private to this process\n",
                         name, e.what());
        }
    }
    return StateRegion::Open("", sizeof(State), created);
}

std::uint64_t End(const Span& span) { return std::uint64_t(span.first) + span.length; }

}  // namespace

Driver::Driver() : region_(OpenRegion()), process_(StateRegion::ProcessId()) {
    // Lets a person watch a program's board traffic as it happens.
    trace_ = Enabled("ORVEL_SIM_TRACE");
    void* memory = region_->Memory();
    RegionLock lock(*region_);
    // Made by the first process to use it; a fresh region is all zeroes.
    if (static_cast<State*>(memory)->made != State::kMade) new (memory) State();
    state_ = static_cast<State*>(memory);
}

Driver::~Driver() = default;

Driver& TheDriver() {
    // Never destroyed: a library's boards may still close their handles
    // while the process ends.
    static Driver* driver = new Driver();
    return *driver;
}

namespace {
std::atomic<KernelDriver*> serving{nullptr};
}

KernelDriver& ServingDriver() {
    KernelDriver* d = serving.load(std::memory_order_acquire);
    return d ? *d : TheDriver();
}

void Serve(KernelDriver* driver) { serving.store(driver, std::memory_order_release); }

}  // namespace orvel::sim

extern "C" const char* orvel_host_driver_kind(void) { return orvel::sim::ServingDriver().Kind(); }

namespace orvel::sim {

// --- handles ------------------------------------------------------------

HandleSlot* Driver::Find(Handle h) const {
    const std::uint32_t serialTimes4 = h - kFirstHandle;
    if (h == 0 || (serialTimes4 & 3) != 0) return nullptr;
    HandleSlot& slot = state_->handles[(serialTimes4 >> 2) % kMaxHandles];
    return slot.handle == h ? &slot : nullptr;
}

Entry& Driver::Begin(Entry::Kind kind, Handle h) {
    Entry& e = log_.Next();
    e.kind = kind;
    e.handle = h;
    return e;
}

void Driver::Served(const Entry& e) {
    if (trace_) std::fprintf(stderr, "  driver: %s\n", e.Line().c_str());
}

Handle Driver::Open(const char* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                    std::uint32_t flags) {
    RegionLock lock(*region_);
    State& s = *state_;
    Entry& e = Begin(Entry::Kind::Open, kInvalidHandle);
    e.TakeOpen(path, access, share, disposition, flags);
    if (!s.faults.absent && path && std::strcmp(path, kDevicePath) == 0) {
        if (region_->Shared()) CloseHandlesOfDeadProcesses();
        for (std::uint32_t tries = 0; tries < kMaxHandles; ++tries) {
            const std::uint32_t serial = s.nextSerial++;
            const Handle h = kFirstHandle + 4 * serial;
            HandleSlot& slot = s.handles[serial % kMaxHandles];
            if (h == 0 || slot.handle != 0) continue;
            slot = {h, ++s.opened, process_};
            e.handle = h;
            e.number = slot.number;
            e.ok = true;
            break;
        }
    }
    Served(e);
    return e.handle;
}

bool Driver::Close(Handle h) {
    RegionLock lock(*region_);
    Entry& e = Begin(Entry::Kind::Close, h);
    if (HandleSlot* slot = Find(h)) {
        e.number = slot->number;
        e.ok = true;
        ReleaseHandle(*slot);
    }
    Served(e);
    return e.ok;
}

// A handle that goes away takes its registrations with it.
void Driver::ReleaseHandle(HandleSlot& slot) {
    for (std::uint32_t i = state_->cardCount; i-- > 0;)
        if (state_->cards[i].owner == slot.handle) Release(i);
    slot = {};
}

// A process that ended without closing its handles leaves them to the next
// open, which closes them, as a kernel closes a dead process's handles.
void Driver::CloseHandlesOfDeadProcesses() {
    for (HandleSlot& slot : state_->handles)
        if (slot.handle != 0 && slot.process != process_ && !StateRegion::ProcessAlive(slot.process))
            ReleaseHandle(slot);
}

// --- requests -----------------------------------------------------------

bool Driver::Request(Handle h, std::uint32_t code, void* record, std::uint32_t recordSize, const void* out,
                     std::uint32_t outSize, bool overlapped) {
    RegionLock lock(*region_);
    State& s = *state_;
    ++s.requests;
    Entry& e = Begin(Entry::Kind::Request, h);
    e.TakeRequest(code, recordSize, out, outSize, overlapped);
    const HandleSlot* slot = Find(h);
    if (slot) e.number = slot->number;
    auto* bytes = static_cast<std::uint8_t*>(record);

    if (RecordSize(code) == 0 || recordSize != RecordSize(code) || bytes == nullptr) {
        e.outcome = Outcome::Malformed;
        if (bytes) e.bytes.assign(bytes, bytes + (recordSize < kKeptBytesMax ? recordSize : kKeptBytesMax));
    } else if (code == kIoctlTransfer) {
        // The caller's buffer may sit anywhere: read and answer it by copy.
        std::memcpy(e.transfer, bytes, sizeof e.transfer);
        TransferRecord t;
        std::memcpy(&t, bytes, sizeof t);
        if (Fails(slot != nullptr)) e.outcome = Outcome::Failed;
        else e.ok = Transfer(t, e);
        if (e.outcome == Outcome::Read) std::memcpy(bytes + offsetof(TransferRecord, data), &t.data, sizeof t.data);
    } else {
        e.bytes.assign(bytes, bytes + recordSize);
        CardRecord card;
        std::memcpy(&card, bytes, sizeof card);
        if (Fails(slot != nullptr)) e.outcome = Outcome::Failed;
        else if (code == kIoctlCardRegister) e.ok = CardRegister(h, card, e);
        else e.ok = CardUnregister(h, card, e);
        if (e.outcome == Outcome::Granted)
            std::memcpy(bytes + offsetof(CardRecord, cardHandle), &card.cardHandle, sizeof card.cardHandle);
    }
    Served(e);
    return e.ok;
}

// Whether a well-formed request fails as a whole: on a handle not open, or
// by the faults switched on (counting down to the first failing request).
bool Driver::Fails(bool open) {
    Faults& f = state_->faults;
    if (f.failLater && f.servedBeforeFailing-- == 0) {
        f.failLater = false;
        f.failRequests = true;
    }
    return !open || f.failRequests;
}

bool Driver::Transfer(TransferRecord& t, Entry& e) {
    if (t.command != kWritePortByte && t.command != kReadPortByte) {
        e.outcome = Outcome::Failed;
        return false;
    }
    std::uint32_t offset = 0;
    SimBoard* board = BoardOwning(t.port, offset);
    const bool wasExpired = board && board->WatchdogExpired();
    if (t.command == kWritePortByte) {
        const auto byte = static_cast<std::uint8_t>(t.data);
        if (t.port < kPortSpace) state_->latch[t.port] = byte;
        if (board) board->Write(offset, byte);
    } else if (state_->faults.skipReads) {
        e.outcome = Outcome::NotRead;
    } else {
        t.data = board ? board->Read(offset) : 0xFF;   // nothing drives an empty bus
        t.data = PortRead(t.port, static_cast<std::uint8_t>(t.data));
        e.outcome = Outcome::Read;
        e.value = t.data;
    }
    // The moment a board's watchdog would have fired shows in the transcript.
    e.watchdogFired = board && !wasExpired && board->WatchdogExpired();
    return true;
}

// A scripted port answers with its script, whatever the board said.
std::uint8_t Driver::PortRead(std::uint32_t port, std::uint8_t fromBoard) {
    State& s = *state_;
    for (std::uint32_t i = 0; i < s.scriptCount; ++i) {
        ScriptSlot& script = s.scripts[i];
        if (script.port != port) continue;
        if (script.next < script.length) script.last = script.bytes[script.next++];
        return script.last;
    }
    return fromBoard;
}

SimBoard* Driver::BoardOwning(std::uint32_t port, std::uint32_t& offset) {
    State& s = *state_;
    auto holds = [&](const CardSlot& card) -> const Span* {
        for (std::uint32_t k = 0; k < card.spanCount; ++k) {
            const Span& span = card.spans[k];
            const std::uint32_t off = port - span.first;
            if (port >= span.first && off < span.length && off < SimBoard::kPortCount) return &span;
        }
        return nullptr;
    };
    // Most accesses go where the last one went; where ranges overlap, the
    // oldest registration that holds the port answers, so look in order.
    const Span* span = nullptr;
    if (!s.rangesOverlap && s.lastCard < s.cardCount) span = holds(s.cards[s.lastCard]);
    for (std::uint32_t i = 0; !span && i < s.cardCount; ++i)
        if ((span = holds(s.cards[i]))) s.lastCard = i;
    if (!span) return nullptr;
    offset = port - span->first;
    return &s.boards[span->board].board;
}

// --- registrations ------------------------------------------------------

bool Driver::CardRegister(Handle h, CardRecord& rec, Entry& e) {
    State& s = *state_;
    const std::uint32_t count = rec.itemCount;
    Outcome refusal = Outcome::Served;
    // A dead process's ranges are free: only a live one shares a board.
    if (region_->Shared()) CloseHandlesOfDeadProcesses();
    if (s.faults.refuseRegistrations || count == 0 || count > kCardItemsMax) refusal = Outcome::Refused;
    for (std::uint32_t i = 0; refusal == Outcome::Served && i < count; ++i) {
        const CardItem& item = rec.items[i];
        const std::uint64_t end = std::uint64_t(item.address) + item.length;
        if (item.type != kItemIo || item.length == 0) refusal = Outcome::Refused;
        // The simulation plays an x86 machine: its ports end at 0xFFFF.
        else if (end > kPortSpace) refusal = Outcome::PastPortSpace;
        else if (Claimed(item.address, end, h)) refusal = Outcome::Refused;
    }
    if (refusal == Outcome::Served && s.cardCount == kMaxCards) refusal = Outcome::NoRoom;
    if (refusal == Outcome::Served) {
        // Held while its boards are found, so that none of its own is reclaimed.
        CardSlot& card = s.cards[s.cardCount++];
        card = {s.nextCard, h, 0, {}};
        for (std::uint32_t i = 0; i < count; ++i) {
            const int board = BoardIndex(rec.items[i].address, true);
            if (board < 0) break;
            card.spans[card.spanCount++] = {rec.items[i].address, rec.items[i].length, std::uint32_t(board)};
        }
        if (card.spanCount < count) {
            --s.cardCount;
            refusal = Outcome::NoRoom;
        }
    }
    if (refusal != Outcome::Served) {
        e.outcome = refusal;
        return false;
    }
    rec.cardHandle = s.nextCard++;
    NoteOverlaps();
    e.outcome = Outcome::Granted;
    e.value = rec.cardHandle;
    return true;
}

// Whether a handle may not register [first, end). Its own ranges may overlap
// it. Another handle of this process may not: one board would write into
// another's ports. Another process may hold exactly the same range, as two
// programs drive one board through the driver at once; any other overlap
// with it is refused.
bool Driver::Claimed(std::uint64_t first, std::uint64_t end, Handle h) const {
    const State& s = *state_;
    for (std::uint32_t i = 0; i < s.cardCount; ++i) {
        if (s.cards[i].owner == h) continue;
        const HandleSlot* holder = Find(s.cards[i].owner);
        const bool otherProcess = holder != nullptr && holder->process != process_;
        for (std::uint32_t k = 0; k < s.cards[i].spanCount; ++k) {
            const Span& other = s.cards[i].spans[k];
            const bool same = other.first == first && End(other) == end;
            if (first < End(other) && other.first < end && !(otherProcess && same)) return true;
        }
    }
    return false;
}

bool Driver::CardUnregister(Handle h, const CardRecord& rec, Entry& e) {
    State& s = *state_;
    for (std::uint32_t i = 0; i < s.cardCount; ++i) {
        if (s.cards[i].card != rec.cardHandle) continue;
        if (s.cards[i].owner != h) break;
        Release(i);
        return true;
    }
    e.outcome = Outcome::Failed;
    return false;
}

// The cards stay in the order they were granted.
void Driver::Release(std::uint32_t index) {
    State& s = *state_;
    for (std::uint32_t i = index; i + 1 < s.cardCount; ++i) s.cards[i] = s.cards[i + 1];
    s.cards[--s.cardCount] = {};
    s.lastCard = 0;
    NoteOverlaps();
}

void Driver::NoteOverlaps() {
    State& s = *state_;
    s.rangesOverlap = false;
    for (std::uint32_t i = 0; i < s.cardCount; ++i)
        for (std::uint32_t k = 0; k < s.cards[i].spanCount; ++k)
            for (std::uint32_t j = i; j < s.cardCount; ++j)
                for (std::uint32_t m = j == i ? k + 1 : 0; m < s.cards[j].spanCount; ++m) {
                    const Span &a = s.cards[i].spans[k], &b = s.cards[j].spans[m];
                    if (a.first < End(b) && b.first < End(a)) {
                        s.rangesOverlap = true;
                        return;
                    }
                }
}

// --- boards -------------------------------------------------------------

int Driver::BoardIndex(std::uint32_t base, bool make) {
    State& s = *state_;
    int free = -1;
    for (std::uint32_t i = 0; i < kMaxBoards; ++i) {
        if (s.boards[i].used && s.boards[i].base == base) return int(i);
        if (!s.boards[i].used && free < 0) free = int(i);
    }
    if (!make) return -1;
    if (free < 0) {
        // Every board is taken: hand over the longest-kept that no range holds.
        bool held[kMaxBoards] = {};
        for (std::uint32_t i = 0; i < s.cardCount; ++i)
            for (std::uint32_t k = 0; k < s.cards[i].spanCount; ++k) held[s.cards[i].spans[k].board] = true;
        for (std::uint32_t i = 0; i < kMaxBoards; ++i)
            if (!held[i] && (free < 0 || s.boards[i].madeAt < s.boards[free].madeAt)) free = int(i);
        if (free < 0) return -1;
    }
    s.boards[free] = {true, base, s.boardsMade++, SimBoard()};
    return free;
}

SimBoard& Driver::BoardFor(std::uint32_t base) {
    const int i = BoardIndex(base, true);
    if (i >= 0) return state_->boards[i].board;
    spare_ = SimBoard();
    return spare_;
}

SimBoard& Driver::BoardAt(std::uint32_t base) {
    RegionLock lock(*region_);
    return BoardFor(base);
}

void Driver::BoardsClear() {
    Locked([](State& s) {
        for (BoardSlot& slot : s.boards)
            if (slot.used) slot.board = SimBoard();
    });
}

// --- settings -----------------------------------------------------------

void Driver::Reset() {
    Locked([this](State& s) {
        new (&s) State();
        log_.Clear();
        log_.SetLimit(kDefaultLogLimit);
    });
}
void Driver::SetPresent(bool present) {
    Locked([&](State& s) { s.faults.absent = !present; });
}
void Driver::SetRefuseRegistrations(bool refuse) {
    Locked([&](State& s) { s.faults.refuseRegistrations = refuse; });
}
void Driver::SetFailRequests(bool fail) {
    Locked([&](State& s) {
        s.faults.failRequests = fail;
        s.faults.failLater = false;
    });
}
void Driver::SetFailRequestsAfter(std::uint64_t requests) {
    Locked([&](State& s) {
        s.faults.failRequests = false;
        s.faults.failLater = true;
        s.faults.servedBeforeFailing = requests;
    });
}
void Driver::SetSkipReads(bool skip) {
    Locked([&](State& s) { s.faults.skipReads = skip; });
}
void Driver::SetTrace(bool on) {
    Locked([&](State&) { trace_ = on; });
}

void Driver::ScriptPort(std::uint32_t port, const std::vector<std::uint8_t>& bytes) {
    Locked([&](State& s) {
        std::uint32_t i = 0;
        while (i < s.scriptCount && s.scripts[i].port != port) ++i;
        if (i == s.scriptCount) {
            if (s.scriptCount == kMaxScripts) {   // the oldest script goes
                for (std::uint32_t k = 0; k + 1 < kMaxScripts; ++k) s.scripts[k] = s.scripts[k + 1];
                --s.scriptCount;
            }
            i = s.scriptCount++;
            s.scripts[i] = {};
            s.scripts[i].port = port;
        }
        ScriptSlot& script = s.scripts[i];
        script.length = static_cast<std::uint16_t>(bytes.size() < kScriptBytes ? bytes.size() : kScriptBytes);
        script.next = 0;
        if (script.length) std::memcpy(script.bytes, bytes.data(), script.length);
    });
}

// --- what tests read ----------------------------------------------------

std::uint8_t Driver::PortLatch(std::uint32_t port) const {
    RegionLock lock(*region_);
    return port < kPortSpace ? state_->latch[port] : 0;
}

std::vector<Entry> Driver::Entries() const {
    RegionLock lock(*region_);
    std::vector<Entry> entries;
    entries.reserve(log_.Size());
    log_.ForEach([&](const Entry& e) { entries.push_back(e); });
    return entries;
}

std::vector<Call> Driver::Calls() const {
    std::vector<Call> calls;
    for (const Entry& e : Entries()) calls.push_back({e.kind, e.handle, e.code, e.Record(), e.ok, e.Line()});
    return calls;
}

std::vector<std::string> Driver::Transcript() const {
    std::vector<std::string> lines;
    for (const Entry& e : Entries()) lines.push_back(e.Line());
    return lines;
}

std::string Driver::TranscriptText() const {
    std::string text;
    for (const Entry& e : Entries()) text += e.Line() + "\n";
    return text;
}

void Driver::ClearLog() {
    RegionLock lock(*region_);
    log_.Clear();
}

void Driver::SetLogLimit(std::size_t calls) {
    RegionLock lock(*region_);
    log_.SetLimit(calls);
}

std::uint64_t Driver::RequestCount() const {
    RegionLock lock(*region_);
    return state_->requests;
}

int Driver::OpenHandleCount() const {
    RegionLock lock(*region_);
    int n = 0;
    for (const HandleSlot& slot : state_->handles) n += slot.handle != 0;
    return n;
}

int Driver::RegisteredRangeCount() const {
    RegionLock lock(*region_);
    int n = 0;
    for (std::uint32_t i = 0; i < state_->cardCount; ++i) n += int(state_->cards[i].spanCount);
    return n;
}

}  // namespace orvel::sim
