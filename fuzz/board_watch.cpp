/*
 * Checks each export call of the library against a per-board model and aborts on the first
 * mismatch. Loaded seeds each board's handle and fault flags. Check applies the call to the model,
 * then walks the simulated driver's recorded requests for that call in CheckTraffic. CheckState
 * then compares every board's fault flags and relay shadows with what the library's own getters
 * report. boards_ is the shared state: Apply updates it, and so does the SetBaseAdrs case in
 * CheckTraffic. CheckUnload checks the teardown order and that the driver ends holding nothing.
 */
#include "board_watch.h"

#include <cstdio>
#include <cstdlib>

#include "orvel.h"

namespace fuzzwatch {
namespace {

// The driver's side of the records, as the driver reads them.
constexpr std::uint32_t kTransfer = 0x9538240F;
constexpr std::uint32_t kCardRegister = 0x95382433;
constexpr std::uint32_t kCardUnregister = 0x95382437;
// Command words found in the first 32-bit field of a transfer record; any other command is a
// breach.
constexpr std::uint32_t kReadPortByte = 10;
constexpr std::uint32_t kWritePortByte = 13;

// The board's ports: offsets 0..18 of its 32 are used, nothing above.
constexpr std::uint32_t kUsedPorts = 19;
constexpr std::uint32_t kStatus = 11, kControl = 12, kResultHigh = 13;
constexpr std::uint32_t kCounterLow = 14, kCounterHigh = 15;
constexpr std::uint32_t kGroupPorts[6] = {8, 9, 10, 16, 17, 18};
// A conversion still busy on this many status reads must end in kTimeout with no further reads.
constexpr int kMaxStatusReads = 201;
constexpr std::uint32_t kTimeout = 0x7FFF;

// Describe indexes this table by Call::which, so the entries must follow that numbering,
// kExportCount of them.
const char* const kNames[kExportCount] = {
    "BoardReset", "CounterGet", "CounterReset", "CountersModeSet", "DacOutputSet", "DacsEnableSet",
    "Digitize", "DigitizerChanSet", "FaultFlagsGet", "RelayChanGet", "RelayChanOutputGet",
    "RelayChanSet", "RelayGroupGet", "RelayGroupOutputGet", "RelayGroupSet", "SetBaseAdrs",
    "StatusGet", "WatchdogEnableSet", "WatchdogRefresh"};

// Assembles four bytes little-endian, so bytes 01 00 00 00 give 1; a record too short for the
// field reads as 0 instead of indexing past its end.
std::uint32_t Get32(const std::vector<std::uint8_t>& r, std::size_t offset) {
    if (r.size() < offset + 4) return 0;
    return std::uint32_t(r[offset]) | std::uint32_t(r[offset + 1]) << 8 |
           std::uint32_t(r[offset + 2]) << 16 | std::uint32_t(r[offset + 3]) << 24;
}

// The byte a read brought back, from its log line ("... -> 0x5A"); a read
// that failed or was not performed brings back nothing, which the library
// reports as 0.
std::uint32_t ByteRead(const std::string& line) {
    // Uses the last " -> 0x" on the line; at + 4 points at the "0x", which strtoul with base 16
    // accepts, so "... -> 0x5A" gives 0x5A.
    const auto at = line.rfind(" -> 0x");
    if (at == std::string::npos) return 0;
    return static_cast<std::uint32_t>(std::strtoul(line.c_str() + at + 4, nullptr, 16));
}

// Maps a port offset to its relay group, e.g. 16 gives 3; -1 for a port that is no group's.
int GroupAt(std::uint32_t offset) {
    for (int g = 0; g < 6; ++g)
        if (kGroupPorts[g] == offset) return g;
    return -1;
}

}  // namespace

// snprintf cuts the text at 159 characters rather than overrunning buf.
std::string Describe(const Call& c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s(%d, 0x%X, 0x%X) -> 0x%X", kNames[c.which], c.board, c.a1, c.a2,
                  c.result);
    return buf;
}

// Never returns, so code after a Breach call runs only when the rule held.
void Breach(const std::string& what, const Call* call) {
    std::fprintf(stderr, "board rule broken: %s%s%s\n", what.c_str(), call ? " in " : "",
                 call ? Describe(*call).c_str() : "");
    std::abort();
}

// handles[i] belongs to board i; a board whose open failed starts with only the driver-not-open
// flag, and the library is checked against that straight away.
void BoardWatch::Loaded(const simdrv::Handle handles[kBoards]) {
    for (int i = 0; i < kBoards; ++i) {
        boards_[i] = Model{};
        boards_[i].handle = handles[i];
        boards_[i].faults = handles[i] == simdrv::kInvalidHandle ? ORVEL_FAULT_DRIVER_NOT_OPEN : 0;
    }
    for (int i = 0; i < kBoards; ++i)
        if (::FaultFlagsGet(i) != boards_[i].faults) Breach("fault flags right after load");
}

// Mirrors only the library-side shadows; relay 10 lands in group 1 with mask 1 << 2 = 4, and
// numbers 48 and up change nothing. Faults are left alone because a placement's outcome depends on
// the driver's answer, which only CheckTraffic sees.
void BoardWatch::Apply(const Call& c, Model& m) const {
    switch (c.which) {
    case SetBaseAdrs: m.base = c.a1; break;
    case BoardReset:
        m.enables = 0;
        for (auto& g : m.groups) g = 0;
        break;
    case RelayChanSet:
        if (c.a1 < 48) {
            const std::int32_t mask = 1 << (c.a1 % 8);
            m.groups[c.a1 / 8] = c.a2 ? (m.groups[c.a1 / 8] | mask) : (m.groups[c.a1 / 8] & ~mask);
        }
        break;
    case RelayGroupSet:
        if (c.a1 < 6) m.groups[c.a1] = static_cast<std::int32_t>(c.a2);
        break;
    case DacsEnableSet: m.enables = c.a1 ? (m.enables | 2) : (m.enables & ~2); break;
    case WatchdogEnableSet: m.enables = c.a1 ? (m.enables | 1) : (m.enables & ~1); break;
    default: break;
    }
}

// Apply runs before CheckTraffic so boards_ already holds the commanded shadows that written bytes
// are compared with, while before keeps the base and handle in force when the call began.
void BoardWatch::Check(const Call& c, const simdrv::Driver& driver) {
    const bool valid = c.board >= 0 && c.board < kBoards;
    if (!valid) {
        if (!driver.Calls().empty()) Breach("a driver call for a board outside the table", &c);
        if (c.result != 0) Breach("a result other than 0 for a board outside the table", &c);
    } else {
        Model& m = boards_[c.board];
        const Model before = m;
        Apply(c, m);
        CheckTraffic(c, before, driver);
    }
    CheckState(c);
}

// Every driver call of one export call: on the board's own handle, inside
// its used ports from the base it had, registration only from SetBaseAdrs,
// the bytes written matching what was commanded, the result made of the
// bytes read.
void BoardWatch::CheckTraffic(const Call& c, const Model& before, const simdrv::Driver& driver) {
    const Model& after = boards_[c.board];
    // reads and readOffsets grow together, one entry per byte read, so index i of both describes
    // the same read.
    int statusReads = 0, requests = 0;
    bool registerSeen = false, registered = false, unregisterSeen = false;
    std::vector<std::uint32_t> reads;   // bytes read, in order, with their offsets
    std::vector<std::uint32_t> readOffsets;
    for (const simdrv::Call& d : driver.Calls()) {
        if (d.kind != simdrv::Call::Kind::Request) Breach("an open or close during a call: " + d.line, &c);
        ++requests;
        if (d.handle != before.handle) Breach("a request on another handle: " + d.line, &c);
        if (d.code == kTransfer) {
            if (d.record.size() != 24) Breach("a transfer record of the wrong size: " + d.line, &c);
            const std::uint32_t command = Get32(d.record, 0), port = Get32(d.record, 4);
            // A port below the base wraps to a huge offset: base 0x300 and port 0x2FF give
            // 0xFFFFFFFF, which fails the check below.
            const std::uint32_t offset = port - before.base;   // modulo 2^32, as the library adds
            if (offset >= kUsedPorts) Breach("a port access outside offsets 0..18: " + d.line, &c);
            // Once a release or registration has been seen in this call, no port transfer may
            // follow.
            if (registerSeen || unregisterSeen) Breach("a transfer within a placement: " + d.line, &c);
            if (command == kReadPortByte) {
                if (offset == kStatus) ++statusReads;
                reads.push_back(ByteRead(d.line));
                readOffsets.push_back(offset);
            } else if (command == kWritePortByte) {
                const std::uint32_t data = Get32(d.record, 20);
                if (data > 0xFF) Breach("a write with more than a byte: " + d.line, &c);
                const int g = GroupAt(offset);
                // The shadow keeps all 32 bits of what RelayGroupSet was given, so only its low
                // byte is compared with the byte written.
                if (g >= 0 && data != (static_cast<std::uint32_t>(after.groups[g]) & 0xFF))
                    Breach("a relay group written with other than its shadow: " + d.line, &c);
                // Control writes carrying 0x08 are enables writes; without it they select a
                // digitizer channel and are not checked here.
                if (offset == kControl && (data & 0x08) && data != (static_cast<std::uint32_t>(after.enables) | 0x08))
                    Breach("the enables written with other than what was commanded: " + d.line, &c);
            } else {
                Breach("a transfer command other than read or write byte: " + d.line, &c);
            }
        } else if (d.code == kCardRegister || d.code == kCardUnregister) {
            // A base of 0 must not register or release anything.
            if (c.which != SetBaseAdrs || c.a1 == 0) Breach("registration outside a placement: " + d.line, &c);
            if (d.record.size() != 572) Breach("a card record of the wrong size: " + d.line, &c);
            if (d.code == kCardUnregister) {
                if (unregisterSeen || registerSeen) Breach("a release out of order: " + d.line, &c);
                unregisterSeen = true;
                continue;
            }
            if (registerSeen) Breach("two registrations in one placement: " + d.line, &c);
            registerSeen = true;
            // Whether the range is held comes from the driver's ok answer alone.
            registered = d.ok;
            // Expected record fields in order: one item, type 3, flag 1, the new base, and a
            // length of 32 ports.
            if (Get32(d.record, 0) != 1 || Get32(d.record, 4) != 3 || Get32(d.record, 8) != 1 ||
                Get32(d.record, 12) != c.a1 || Get32(d.record, 16) != 32)
                Breach("a registration other than one range of 32 ports at the base: " + d.line, &c);
        } else {
            Breach("an unknown request: " + d.line, &c);
        }
    }

    // What each export may send, and what its result must be made of.
    const auto readAt = [&](std::size_t i) { return i < reads.size() ? reads[i] : 0u; };
    switch (c.which) {
    case FaultFlagsGet: case RelayChanOutputGet: case RelayGroupOutputGet:
        if (requests) Breach("a driver call from a getter of the library's own state", &c);
        break;
    // A placement that fails to register adds RANGE_NOT_REGISTERED to the flags already set, e.g.
    // 0 becomes that flag alone; a base of 0 leaves the flags as they were.
    case SetBaseAdrs: {
        const bool placing = c.a1 != 0;
        if (placing != registerSeen) Breach("a placement without exactly one registration", &c);
        if (requests != int(registerSeen) + int(unregisterSeen)) Breach("a port access from a placement", &c);
        const std::int32_t expected = before.faults | (placing && !registered ? ORVEL_FAULT_RANGE_NOT_REGISTERED : 0);
        boards_[c.board].faults = expected;
        break;
    }
    case Digitize:
        if (statusReads > kMaxStatusReads) Breach("more than 201 status reads in one conversion", &c);
        // Time-out case: the 201st read, which is still a status read, shows busy bit 0x02.
        // Otherwise the last two reads must be the low then the high result byte, e.g. 0x34 then
        // 0x12 give 0x1234.
        if (statusReads == kMaxStatusReads && (readAt(kMaxStatusReads - 1) & 0x02)) {
            if (c.result != kTimeout || reads.size() != kMaxStatusReads)
                Breach("a conversion busy for 201 reads not reported as time-out", &c);
        } else if (reads.size() < 3 || readOffsets[reads.size() - 2] != kControl ||
                   readOffsets.back() != kResultHigh ||
                   c.result != readAt(reads.size() - 1) * 256 + readAt(reads.size() - 2)) {
            Breach("a reading not made of the low then the high result byte", &c);
        }
        break;
    // High byte from offset 15 first, then low from 14, e.g. 0x05 and 0xDC give 1500.
    case CounterGet:
        if (reads.size() != 2 || readOffsets[0] != kCounterHigh || readOffsets[1] != kCounterLow ||
            c.result != reads[0] * 256 + reads[1])
            Breach("a counter not read high byte then low byte", &c);
        break;
    case StatusGet:
        if (requests != 1 || readOffsets.size() != 1 || readOffsets[0] != kStatus || c.result != reads[0])
            Breach("a status not read once from offset 11", &c);
        break;
    // An out-of-range group or relay number must send nothing and return 0; a valid one reads
    // exactly one byte.
    case RelayGroupGet:
        if (c.a1 >= 6 ? (requests || c.result) : (reads.size() != 1 || c.result != reads[0]))
            Breach("a relay group read other than its port's byte", &c);
        break;
    case RelayChanGet:
        if (c.a1 >= 48 ? (requests || c.result)
                       : (reads.size() != 1 || c.result != (reads[0] & (1u << (c.a1 % 8)))))
            Breach("a relay read other than its bit of its group's port", &c);
        break;
    // A valid number gives exactly one write and an invalid one gives none; the written byte
    // itself was already checked against the shadow.
    case RelayChanSet: case RelayGroupSet:
        if (c.a1 >= (c.which == RelayChanSet ? 48u : 6u) ? requests != 0 : requests != 1)
            Breach("a relay write other than one write to its group, or any for a bad number", &c);
        break;
    default: break;
    }
}

// Nothing lost and nothing crossed over: every board's fault flags and
// shadows are what its own calls made them.
void BoardWatch::CheckState(const Call& c) {
    // Every board is compared after every call, so a write that lands on the wrong board's state
    // shows up here.
    for (int i = 0; i < kBoards; ++i) {
        const Model& m = boards_[i];
        const std::int32_t faults = ::FaultFlagsGet(i);
        if (faults != m.faults) {
            // A flag the model has but the library dropped is reported as lost; otherwise the
            // library has an extra flag, e.g. 0x03 where 0x01 was expected.
            if ((faults & m.faults) != m.faults) Breach("a fault flag lost on board " + std::to_string(i), &c);
            Breach("fault flags " + std::to_string(faults) + " on board " + std::to_string(i) +
                       ", expected " + std::to_string(m.faults), &c);
        }
        for (std::uint32_t g = 0; g < 6; ++g)
            if (::RelayGroupOutputGet(i, g) != m.groups[g])
                Breach("relay group " + std::to_string(g) + " shadow of board " + std::to_string(i) +
                           " is not what was last written", &c);
    }
    // The per-relay check covers only the called board, and only when it lies inside the table.
    if (c.board < 0 || c.board >= kBoards) return;
    const Model& m = boards_[c.board];
    for (std::uint32_t r = 0; r < 48; ++r)
        if (::RelayChanOutputGet(c.board, r) != (m.groups[r / 8] & (1 << (r % 8))))
            Breach("relay " + std::to_string(r) + " shadow is not what was last written", &c);
}

// registered[i] comes from the caller. Boards whose open failed are skipped, and each other board
// gives "unreg" then "close" from 15 down; any other request at unload is a breach. Afterwards the
// driver must hold no handles and no ranges.
void BoardWatch::CheckUnload(const bool registered[kBoards], const simdrv::Driver& driver) const {
    std::vector<std::string> expected, actual;
    for (int i = kBoards - 1; i >= 0; --i) {
        const simdrv::Handle h = boards_[i].handle;
        if (h == simdrv::kInvalidHandle) continue;
        if (registered[i]) expected.push_back("unreg " + std::to_string(h));
        expected.push_back("close " + std::to_string(h));
    }
    for (const simdrv::Call& d : driver.Calls()) {
        if (d.kind == simdrv::Call::Kind::Close)
            actual.push_back("close " + std::to_string(d.handle));
        else if (d.kind == simdrv::Call::Kind::Request && d.code == kCardUnregister)
            actual.push_back("unreg " + std::to_string(d.handle));
        else
            Breach("an unexpected call at unload: " + d.line);
    }
    if (actual != expected) Breach("unload not in the order board 15 first, release before close");
    if (driver.OpenHandleCount() != 0) Breach("a driver handle left open after unload");
    if (driver.RegisteredRangeCount() != 0) Breach("a port range left registered after unload");
}

}  // namespace fuzzwatch
