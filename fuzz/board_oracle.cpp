#include "board_oracle.h"

#include <cstdio>
#include <cstdlib>

#include "export_list.h"

namespace orvel::fuzz::oracle {
namespace {

using orvel::fuzz::driver::Answer;
using orvel::fuzz::driver::Sent;
using Kind = orvel::fuzz::driver::Sent::Kind;

// The exports by name, numbered by the one export list.
enum Export {
#define ORVEL_ORACLE_EXPORT(ordinal, name, argCount, returnsValue) name = ordinal,
    ORVEL_EXPORT_LIST(ORVEL_ORACLE_EXPORT)
#undef ORVEL_ORACLE_EXPORT
};

// The board's register map: offsets from the base, each one byte.
constexpr std::uint32_t kDacData = 0;   // output n: low byte at 2n, high byte at 2n + 1
constexpr std::uint32_t kDacLatch = 0;  // read after every analog output update and at the end of a reset
constexpr std::uint32_t kRelayGroup[6] = {8, 9, 10, 16, 17, 18};
constexpr std::uint32_t kStatus = 11;   // read: status, bit 1 busy converting; written 0 first in a reset
constexpr std::uint32_t kControl = 12;  // write: 0x08 + enables, or a channel; read: reading, low byte
constexpr std::uint32_t kConvert = 13;  // write 0: start a conversion; read: reading, high byte
constexpr std::uint32_t kCounter = 14;  // write: 0x08 + mode, 0x04 + counter to reset, or counter to select; read: low byte
constexpr std::uint32_t kWatchdog = 15; // write 0: refresh; read: selected counter, high byte
constexpr std::int32_t kBusy = 0x02, kEnablesSelect = 0x08, kResetSelect = 0x04, kModeSelect = 0x08;
constexpr std::int32_t kWatchdogEnable = 0x01, kDacsEnable = 0x02;
constexpr int kStatusReadsMax = 201;    // the first status read and 200 more
constexpr std::int32_t kTimedOut = 0x7FFF;
constexpr std::uint32_t kRangeLength = 32;
constexpr std::uint32_t kHighestBase = 0xFFFFFFFFu - (kRangeLength - 1);   // the window may not wrap
constexpr std::int32_t kRangeNotRegistered = 0x01, kDriverNotOpen = 0x02, kPortAccessFailed = 0x04;
constexpr std::uint32_t kRelays = 48, kGroups = 6;

const Answer kNoAnswer{};   // a request the library did not send

BreachHandler breachHandler = [] { std::abort(); };

std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

}  // namespace

void SetBreachHandler(BreachHandler handler) { breachHandler = handler; }

void Breach(const std::string& what) {
    std::fprintf(stderr, "fuzz oracle: %s\n", what.c_str());
    breachHandler();
    std::abort();
}

std::string Describe(const Call& c) {
    const orvel::ExportInfo* e = orvel::ExportByOrdinal(c.ordinal);
    std::string s = e ? e->name : "#" + std::to_string(c.ordinal);
    s += "(" + std::to_string(c.board);
    for (int i = 0; e && i < e->argCount - 1; ++i) s += ", " + Hex(c.args[i]);
    return s + ") -> " + Hex(static_cast<std::uint32_t>(c.result));
}

std::string Describe(const Sent& s) {
    const std::string h = s.handle == orvel::fuzz::driver::kInvalidHandle ? "invalid" : Hex(s.handle);
    const std::string record = " [items " + std::to_string(s.items) + ": type " + std::to_string(s.type) +
                               " flag " + std::to_string(s.flag) + " io " + Hex(s.port) + " len " +
                               std::to_string(s.length) + "] card " + std::to_string(s.card);
    switch (s.kind) {
    case Kind::Open: return "open";
    case Kind::Close: return "close " + h;
    case Kind::Read: return "R " + h + " " + Hex(s.port);
    case Kind::Write: return "W " + h + " " + Hex(s.port) + " " + Hex(s.data);
    case Kind::Register: return "reg " + h + record;
    case Kind::Unregister: return "unreg " + h + record;
    case Kind::Malformed: return "malformed request on " + h + ", code " + Hex(s.data);
    }
    return "?";
}

// --- the prediction, in step with the log ------------------------------------

void Oracle::Expect(const Sent& sent) { expected_.push_back(sent); }

const Answer& Oracle::AnswerOf(const Sent& sent) {
    Expect(sent);
    const std::size_t at = next_++;
    return at < log_->size() ? (*log_)[at].answer : kNoAnswer;
}

// A byte transfer that the open driver fails is kept as a fault; a board
// without a driver already says so with its own bit.
void Oracle::Transferred(Board& b, const Answer& answer) {
    if (!answer.ok && b.handle != orvel::fuzz::driver::kInvalidHandle) b.faults |= kPortAccessFailed;
}

// A read that the driver did not perform, or failed, yields 0.
std::int32_t Oracle::Read(Board& b, std::uint32_t offset) {
    Sent s;
    s.kind = Kind::Read;
    s.handle = b.handle;
    s.port = b.base + offset;
    const Answer& a = AnswerOf(s);
    Transferred(b, a);
    return a.ok && a.performed ? a.byte : 0;
}

// The record carries the byte alone.
void Oracle::Write(Board& b, std::uint32_t offset, std::uint32_t byte) {
    Sent s;
    s.kind = Kind::Write;
    s.handle = b.handle;
    s.port = b.base + offset;
    s.data = byte & 0xFF;
    Transferred(b, AnswerOf(s));
}

// One record of one 32-port range, kept by the board and sent again to release.
bool Oracle::Register(Board& b, std::uint32_t base) {
    Sent s;
    s.kind = Kind::Register;
    s.handle = b.handle;
    s.port = base;
    s.items = 1;
    s.type = 3;
    s.flag = 1;
    s.length = kRangeLength;
    // Only a card handle written into the record counts, whatever the request returns.
    b.card = AnswerOf(s).card;
    return b.card != 0;
}

// Released whatever the driver answers: the board forgets the card.
void Oracle::Unregister(Board& b) {
    if (!b.card) return;
    Sent s;
    s.kind = Kind::Unregister;
    s.handle = b.handle;
    s.items = 1;
    s.type = 3;
    s.flag = 1;
    s.length = kRangeLength;
    s.card = b.card;
    // The record's item still names the range that was registered.
    s.port = b.cardBase;
    AnswerOf(s);
    b.card = 0;
}

void Oracle::Close(Board& b) {
    Sent s;
    s.kind = Kind::Close;
    s.handle = b.handle;
    AnswerOf(s);
}

// `what` names the step (`call` when it is one), described only on a breach.
void Oracle::Compare(const char* what, const Call* call) {
    bool same = expected_.size() == log_->size();
    for (std::size_t i = 0; same && i < expected_.size(); ++i) same = expected_[i] == (*log_)[i].sent;
    if (same) return;
    std::string report = (call ? Describe(*call) : std::string(what)) +
                         ": the driver requests differ from the model's\n  expected:";
    for (const Sent& s : expected_) report += "\n    " + Describe(s);
    report += "\n  actual:";
    for (const orvel::fuzz::driver::Request& r : *log_) report += "\n    " + Describe(r.sent);
    Breach(report);
}

// --- the board table ---------------------------------------------------------

void Oracle::Loaded(const std::vector<orvel::fuzz::driver::Request>& log) {
    log_ = &log;
    next_ = 0;
    expected_.clear();
    for (Board& b : boards_) {
        b = Board{};
        Sent open;
        open.kind = Kind::Open;
        const Answer& a = AnswerOf(open);
        b.handle = a.ok ? a.opened : orvel::fuzz::driver::kInvalidHandle;
        b.faults = a.ok ? 0 : kDriverNotOpen;
    }
    Compare("load: sixteen opens, one per board, board 0 first");
}

void Oracle::Unloaded(const std::vector<orvel::fuzz::driver::Request>& log, const orvel::fuzz::driver::Driver& driver) {
    log_ = &log;
    next_ = 0;
    expected_.clear();
    for (int i = kBoards - 1; i >= 0; --i) {
        Board& b = boards_[i];
        if (b.handle == orvel::fuzz::driver::kInvalidHandle) continue;
        Unregister(b);
        Close(b);
    }
    Compare("unload: from board 15 down, each releasing its range and closing its handle");
    if (driver.OpenHandles() != 0 || driver.Ranges() != 0)
        Breach("unload left " + std::to_string(driver.OpenHandles()) + " handles and " +
               std::to_string(driver.Ranges()) + " ranges with the driver");
}

void Oracle::Check(const Call& call, const std::vector<orvel::fuzz::driver::Request>& log) {
    log_ = &log;
    next_ = 0;
    expected_.clear();
    const std::int32_t result = Predict(call);
    Compare(nullptr, &call);
    if (call.result != result) Breach(Describe(call) + ": the model's result is " + Hex(static_cast<std::uint32_t>(result)));
}

// --- the exports ---------------------------------------------------------------

void Oracle::Place(Board& b, std::uint32_t base) {
    if (base > kHighestBase) {   // refused whole: nothing sent, nothing moved
        b.faults |= kRangeNotRegistered;
        return;
    }
    b.base = base;
    if (base == 0) return;       // unplaced; a range held stays held
    Unregister(b);
    b.cardBase = base;
    if (!Register(b, base)) b.faults |= kRangeNotRegistered;
}

std::int32_t Oracle::Convert(Board& b) {
    Write(b, kConvert, 0);
    int reads = 1;
    for (std::int32_t status = Read(b, kStatus); status & kBusy; status = Read(b, kStatus), ++reads)
        if (reads == kStatusReadsMax) return kTimedOut;
    const std::int32_t low = Read(b, kControl);
    return Read(b, kConvert) * 256 + low;
}

std::int32_t Oracle::Predict(const Call& call) {
    if (call.board < 0 || call.board >= kBoards) return 0;   // outside the table: nothing at all
    Board& b = boards_[call.board];
    const std::uint32_t a1 = call.args[0], a2 = call.args[1];
    const auto relayBit = [&] { return static_cast<std::int32_t>(1u << (a1 % 8)); };
    const auto setEnable = [&](std::int32_t bit) {
        b.enables = a1 ? (b.enables | bit) : (b.enables & ~bit);
        Write(b, kControl, static_cast<std::uint32_t>(b.enables | kEnablesSelect));
    };
    switch (static_cast<Export>(call.ordinal)) {
    case BoardReset:
        Write(b, kStatus, 0);
        b.enables = 0;
        for (std::int32_t& g : b.groups) g = 0;
        for (std::uint32_t port = kDacData; port < kDacData + 8; ++port) Write(b, port, 0);
        Read(b, kDacLatch);
        return 0;
    case CounterGet: {
        Write(b, kCounter, a1 & 3);
        const std::int32_t high = Read(b, kWatchdog);
        return high * 256 + Read(b, kCounter);
    }
    case CounterReset: Write(b, kCounter, (a1 & 3) | kResetSelect); return 0;
    case CountersModeSet: Write(b, kCounter, (a1 & 7) | kModeSelect); return 0;
    case DacOutputSet:
        Write(b, kDacData + (a1 & 3) * 2, a2);
        Write(b, kDacData + (a1 & 3) * 2 + 1, a2 >> 8);
        Read(b, kDacLatch);
        return 0;
    case DacsEnableSet: setEnable(kDacsEnable); return 0;
    case Digitize: return Convert(b);
    case DigitizerChanSet: Write(b, kControl, a1 & 7); return 0;
    case FaultFlagsGet: return b.faults;
    case RelayChanGet: return a1 < kRelays ? Read(b, kRelayGroup[a1 / 8]) & relayBit() : 0;
    case RelayChanOutputGet: return a1 < kRelays ? b.groups[a1 / 8] & relayBit() : 0;
    case RelayChanSet:
        if (a1 < kRelays) {
            std::int32_t& g = b.groups[a1 / 8];
            g = a2 ? (g | relayBit()) : (g & ~relayBit());
            Write(b, kRelayGroup[a1 / 8], static_cast<std::uint32_t>(g));
        }
        return 0;
    case RelayGroupGet: return a1 < kGroups ? Read(b, kRelayGroup[a1]) : 0;
    case RelayGroupOutputGet: return a1 < kGroups ? b.groups[a1] : 0;
    case RelayGroupSet:
        if (a1 < kGroups) {
            b.groups[a1] = static_cast<std::int32_t>(a2);
            Write(b, kRelayGroup[a1], a2);
        }
        return 0;
    case SetBaseAdrs: Place(b, a1); return 0;
    case StatusGet: return Read(b, kStatus);
    case WatchdogEnableSet: setEnable(kWatchdogEnable); return 0;
    case WatchdogRefresh: Write(b, kWatchdog, 0); return 0;
    }
    Breach("no model of export #" + std::to_string(call.ordinal));
}

}  // namespace orvel::fuzz::oracle
