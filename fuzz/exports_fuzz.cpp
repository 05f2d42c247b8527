// Fuzz target: the input is a script of export calls with any arguments
// (board indexes far outside 0..15, relay and group numbers of any size,
// any values) mixed with changes of the simulated driver's state (absent at
// load, refusing registrations, failing every request from some point on,
// answering reads without performing them, a converter that stays busy).
// Every call is checked against the board rules (board_watch.h); each input
// starts from a fresh load and ends with an unload that is checked too.
//
// Load and unload are the board table's own: the sixteen boards destroyed
// from 15 down and built again in fresh zeroed storage from 0 up, as the
// process does when it loads and unloads the library. (Unloading a library
// through dlclose is tested apart: the fuzzer cannot drop instrumented code.)
//
// Input bytes, read from the front (missing bytes read as 0):
//   byte 0: bit 0 driver absent at load, bit 1 registrations refused from the start
//   then steps: one byte picks the step (below 0xC0: export (byte % 19), by
//   ordinal - 1, followed by one byte for the board and one per further
//   argument; from 0xC0: a change of the driver's state, byte % 8).
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "board_table.h"
#include "board_watch.h"
#include "orvel.h"
#include "sim_driver.h"

namespace {

using fuzzwatch::Call;
using fuzzwatch::Export;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool More() const { return p_ < end_; }
    std::uint8_t U8() { return More() ? *p_++ : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t(U8()) << (8 * i);
        return v;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// Numbers on the edges of every field, check and port range.
const std::uint32_t kEdges[] = {
    0x80, 0xFF, 0x100, 0x155, 0x1FF, 0x200, 0x2F0, 0x300, 0x310, 0x31F, 0x320, 0x3E0, 0x3FF,
    0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x12345, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFF00,
    0xFFFFFFD0, 0xFFFFFFE0, 0xFFFFFFED, 0xFFFFFFF0, 0xFFFFFFFA, 0xFFFFFFFE, 0xFFFFFFFF};

// 0..127 as is (every relay, group, channel and counter number and then
// some), then the edges, then four bytes of any value.
std::uint32_t Arg(Input& in) {
    const std::uint8_t s = in.U8();
    if (s < 0x80) return s;
    if (s < 0xF0) return kEdges[(s - 0x80) % std::size(kEdges)];
    return in.U32();
}

std::int32_t BoardIndex(Input& in) {
    static const std::int32_t outside[] = {-1, 16, INT_MIN, INT_MAX, 17, -16, 255, 256, 1000, -2};
    const std::uint8_t s = in.U8();
    if (s < 0xE0) return s % 16;
    if (s < 0xF0) return outside[(s - 0xE0) % std::size(outside)];
    return static_cast<std::int32_t>(in.U32());
}

constexpr int kArgs[fuzzwatch::kExportCount] = {0, 1, 1, 1, 2, 1, 0, 1, 0, 1, 1, 2, 1, 1, 2, 1, 0, 1, 0};

std::uint32_t Perform(const Call& c) {
    const std::int32_t b = c.board;
    const auto i1 = static_cast<std::int32_t>(c.a1), i2 = static_cast<std::int32_t>(c.a2);
    switch (c.which) {
    case fuzzwatch::BoardReset: BoardReset(b); return 0;
    case fuzzwatch::CounterGet: return static_cast<std::uint32_t>(CounterGet(b, i1));
    case fuzzwatch::CounterReset: CounterReset(b, i1); return 0;
    case fuzzwatch::CountersModeSet: CountersModeSet(b, i1); return 0;
    case fuzzwatch::DacOutputSet: DacOutputSet(b, i1, i2); return 0;
    case fuzzwatch::DacsEnableSet: DacsEnableSet(b, i1); return 0;
    case fuzzwatch::Digitize: return static_cast<std::uint32_t>(Digitize(b));
    case fuzzwatch::DigitizerChanSet: DigitizerChanSet(b, i1); return 0;
    case fuzzwatch::FaultFlagsGet: return static_cast<std::uint32_t>(FaultFlagsGet(b));
    case fuzzwatch::RelayChanGet: return static_cast<std::uint32_t>(RelayChanGet(b, c.a1));
    case fuzzwatch::RelayChanOutputGet: return static_cast<std::uint32_t>(RelayChanOutputGet(b, c.a1));
    case fuzzwatch::RelayChanSet: RelayChanSet(b, c.a1, i2); return 0;
    case fuzzwatch::RelayGroupGet: return static_cast<std::uint32_t>(RelayGroupGet(b, c.a1));
    case fuzzwatch::RelayGroupOutputGet: return static_cast<std::uint32_t>(RelayGroupOutputGet(b, c.a1));
    case fuzzwatch::RelayGroupSet: RelayGroupSet(b, c.a1, i2); return 0;
    case fuzzwatch::SetBaseAdrs: SetBaseAdrs(b, c.a1); return 0;
    case fuzzwatch::StatusGet: return static_cast<std::uint32_t>(StatusGet(b));
    case fuzzwatch::WatchdogEnableSet: WatchdogEnableSet(b, i1); return 0;
    case fuzzwatch::WatchdogRefresh: WatchdogRefresh(b); return 0;
    case fuzzwatch::kExportCount: break;
    }
    return 0;
}

// The table as the process holds it between load and unload.
// Between inputs the table is dormant: built with the driver absent, so
// that tearing it down (or the process ending) makes no driver call.
struct Table {
    bool watched = false;   // false while dormant
    std::uint32_t bases[fuzzwatch::kBoards] = {};
    fuzzwatch::BoardWatch watch;

    void Unload() {
        simdrv::Driver& driver = simdrv::TheDriver();
        bool registered[fuzzwatch::kBoards];
        for (int i = 0; i < fuzzwatch::kBoards; ++i)
            registered[i] = orvel::BoardTable[i].IoRangeIsRegistered() != 0;
        driver.ClearLog();
        for (int i = fuzzwatch::kBoards - 1; i >= 0; --i) std::destroy_at(&orvel::BoardTable[i]);
        if (watched) watch.CheckUnload(registered, driver);
        watched = false;
    }

    void Dormant() {
        simdrv::TheDriver().SetPresent(false);
        Build();
    }

    void Build() {
        for (int i = 0; i < fuzzwatch::kBoards; ++i) {
            void* storage = &orvel::BoardTable[i];
            std::memset(storage, 0, sizeof(orvel::WindrvrBoard));   // static storage starts zeroed
            ::new (storage) orvel::WindrvrBoard();
        }
    }

    void Load(std::uint8_t state) {
        simdrv::Driver& driver = simdrv::TheDriver();
        driver.Reset();
        driver.SetLogLimit(4096);
        driver.SetPresent((state & 1) == 0);
        driver.SetRefuseRegistrations((state & 2) != 0);
        Build();
        simdrv::Handle handles[fuzzwatch::kBoards];
        int opens = 0;
        for (const simdrv::Call& c : driver.Calls()) {
            if (c.kind != simdrv::Call::Kind::Open || opens == fuzzwatch::kBoards)
                fuzzwatch::Breach("load made a call other than sixteen opens: " + c.line);
            handles[opens++] = c.handle;
        }
        if (opens != fuzzwatch::kBoards) fuzzwatch::Breach("load did not open the driver once per board");
        for (auto& b : bases) b = 0;
        watch.Loaded(handles);
        watched = true;
    }
};

// Changes of the world around the library, between calls.
void Disturb(std::uint8_t step, Input& in, Table& table) {
    simdrv::Driver& driver = simdrv::TheDriver();
    switch (step % 8) {
    case 0: driver.SetRefuseRegistrations(in.U8() & 1); break;
    case 1: driver.SetFailRequests(in.U8() & 1); break;
    case 2: driver.SetFailRequestsAfter(in.U8()); break;
    case 3: driver.SetSkipReads(in.U8() & 1); break;
    case 4: {   // a converter busy for up to 510 status reads after each start
        const std::uint32_t base = table.bases[in.U8() % fuzzwatch::kBoards];
        driver.BoardAt(base).BusyReadsSet(in.U8() * 2u);
        break;
    }
    case 5: {   // inputs that change what reads return
        const std::uint32_t base = table.bases[in.U8() % fuzzwatch::kBoards];
        const std::uint8_t what = in.U8();
        driver.BoardAt(base).CounterAdvance(what & 3, in.U32());
        driver.BoardAt(base).InputSet(4 + (what >> 2) % 4, static_cast<std::uint16_t>(in.U32()));
        driver.BoardAt(base).RelayStick(what % 48, (what & 0x80) != 0);
        break;
    }
    case 6: {   // a port that answers with two bytes of its own
        const std::uint32_t port = Arg(in);
        const std::uint8_t first = in.U8();
        driver.ScriptPort(port, {first, in.U8()});
        break;
    }
    default:   // unload and load again, the driver in another state
        table.Unload();
        table.Load(in.U8());
        break;
    }
}

Table& TheTable() {
    static Table table;
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Table& table = TheTable();
    table.Unload();   // the dormant table
    table.Load(in.U8());
    simdrv::Driver& driver = simdrv::TheDriver();
    for (int steps = 0; in.More() && steps < 2000; ++steps) {
        const std::uint8_t step = in.U8();
        if (step >= 0xC0) {
            Disturb(step, in, table);
            continue;
        }
        Call c{static_cast<Export>(step % fuzzwatch::kExportCount), BoardIndex(in)};
        if (kArgs[c.which] > 0) c.a1 = Arg(in);
        if (kArgs[c.which] > 1) c.a2 = Arg(in);
        driver.ClearLog();
        c.result = Perform(c);
        table.watch.Check(c, driver);
        if (c.which == fuzzwatch::SetBaseAdrs && c.board >= 0 && c.board < fuzzwatch::kBoards)
            table.bases[c.board] = c.a1;
    }
    table.Unload();
    table.Dormant();
    return 0;
}
