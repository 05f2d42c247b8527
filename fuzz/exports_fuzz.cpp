// libFuzzer target: the nineteen exports called in any order with any
// arguments, while the driver changes its behaviour, each call compared with
// the oracle's model (board_oracle.h). Each input starts from a fresh load of
// the board table and ends with an unload that is compared too.
//
// Load and unload are the board table's own: the sixteen boards destroyed
// from 15 down and built again in fresh zeroed storage from 0 up, as the
// process does when it loads and unloads the library. (Unloading a library
// through dlclose is tested apart: the fuzzer cannot drop instrumented code.)
// The driver is the fuzzer's own recording driver (recording_driver.h).
//
// Input bytes, read from the front (missing bytes read as 0):
//   byte 0: bit 0 driver absent at load, bit 1 registrations refused from the start
//   then steps: one byte picks the step (below 0xC0: the export of ordinal
//   byte % 19 + 1, followed by one byte for the board and one per further
//   argument; from 0xC0: a change of the driver's state, byte % 8).
// One input makes at most kStepsMax steps and kRequestsMax driver requests,
// so that no input comes near a time-out.
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "board_oracle.h"
#include "board_table.h"
#include "export_call.h"
#include "recording_driver.h"

namespace {

constexpr int kStepsMax = 256;
constexpr std::uint64_t kRequestsMax = 8192;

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
    0x7FFF, 0x8000, 0xFFE0, 0xFFFF, 0x10000, 0x12345, 0x7FFFFFFF, 0x80000000, 0x80000001,
    0xFFFFFF00, 0xFFFFFFD0, 0xFFFFFFDF, 0xFFFFFFE0, 0xFFFFFFE1, 0xFFFFFFED, 0xFFFFFFF0,
    0xFFFFFFFA, 0xFFFFFFFE, 0xFFFFFFFF};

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

// The table as the process holds it between load and unload. Between inputs
// it stays destroyed; when the process ends it is built once more with the
// driver absent, for the process's own destruction of the table to tear down.
class Table {
public:
    void Load(std::uint8_t state) {
        orvel::fuzz::driver::Driver& driver = orvel::fuzz::driver::TheDriver();
        driver.Reset();
        driver.SetPresent((state & 1) == 0);
        driver.SetRefuseRegistrations((state & 2) != 0);
        Build();
        oracle.Loaded(driver.Log());
        touched_ = 0;
    }

    void Unload() {
        orvel::fuzz::driver::Driver& driver = orvel::fuzz::driver::TheDriver();
        Sweep();
        driver.ClearLog();
        Destroy();
        oracle.Unloaded(driver.Log(), driver);
    }

    // Before the process's own destruction of the table.
    static void Dormant() {
        orvel::fuzz::driver::TheDriver().Reset();
        orvel::fuzz::driver::TheDriver().SetPresent(false);
        Build();
    }

    std::int32_t Call(orvel::fuzz::oracle::Call& c) {
        std::uint32_t args[3] = {static_cast<std::uint32_t>(c.board), c.args[0], c.args[1]};
        orvel::fuzz::driver::Driver& driver = orvel::fuzz::driver::TheDriver();
        driver.ClearLog();
        c.result = orvel::CallExport(c.ordinal, args);
        oracle.Check(c, driver.Log());
        if (c.board >= 0 && c.board < orvel::fuzz::oracle::kBoards) touched_ |= 1u << c.board;
        return c.result;
    }

    // What every board touched holds of its own state, read back through the
    // exports that make no request: its fault flags and relay shadows.
    void Sweep() {
        static const int faultFlagsGet = orvel::FindExport("FaultFlagsGet")->ordinal;
        static const int relayGroupOutputGet = orvel::FindExport("RelayGroupOutputGet")->ordinal;
        for (int i = 0; i < orvel::fuzz::oracle::kBoards; ++i) {
            if (!(touched_ & (1u << i))) continue;
            orvel::fuzz::oracle::Call flags{faultFlagsGet, i};
            Call(flags);
            for (std::uint32_t g = 0; g < 6; ++g) {
                orvel::fuzz::oracle::Call group{relayGroupOutputGet, i, {g}};
                Call(group);
            }
        }
    }

    std::uint32_t Base(int board) const { return oracle.Base(board); }

    orvel::fuzz::oracle::Oracle oracle;

private:
    static void Build() {
        for (auto& board : orvel::BoardTable) {
            std::memset(static_cast<void*>(&board), 0, sizeof board);   // static storage starts zeroed
            ::new (static_cast<void*>(&board)) orvel::WindrvrBoard();
        }
    }
    static void Destroy() {
        for (int i = orvel::fuzz::oracle::kBoards - 1; i >= 0; --i) std::destroy_at(&orvel::BoardTable[i]);
    }

    std::uint32_t touched_ = 0;
};

// Changes of the world around the library, between calls.
void Disturb(std::uint8_t step, Input& in, Table& table) {
    orvel::fuzz::driver::Driver& driver = orvel::fuzz::driver::TheDriver();
    switch (step % 8) {
    case 0: driver.SetRefuseRegistrations(in.U8() & 1); break;
    case 1: driver.SetFailRequests(in.U8() & 1); break;
    case 2: driver.SetFailRequestsAfter(in.U8()); break;
    case 3: driver.SetSkipReads(in.U8() & 1); break;
    case 4: {   // a converter busy for up to 510 status reads
        const std::uint32_t base = table.Base(in.U8() % orvel::fuzz::oracle::kBoards);
        driver.ScriptPort(base + 11, 0x02, in.U8() * 2);
        break;
    }
    case 5: {   // the next reads answer these bytes
        std::uint8_t bytes[orvel::fuzz::driver::Driver::kQueued];
        const int count = in.U8() % orvel::fuzz::driver::Driver::kQueued + 1;
        for (int i = 0; i < count; ++i) bytes[i] = in.U8();
        driver.QueueReads(bytes, count);
        break;
    }
    case 6: {   // one port of a board answers a byte of its own a number of times
        const std::uint32_t base = table.Base(in.U8() % orvel::fuzz::oracle::kBoards);
        const std::uint32_t offset = in.U8() % 32;
        const std::uint8_t byte = in.U8();
        driver.ScriptPort(base + offset, byte, in.U8());
        break;
    }
    default:   // unload and load again, the driver in another state
        table.Unload();
        table.Load(in.U8());
        break;
    }
}

// Made on the first input, after the process built the board table: the
// table is destroyed here, and built again at exit (an exit handler
// registered now runs before the table's own destruction).
Table& TheTable() {
    static Table* table = [] {
        for (int i = orvel::fuzz::oracle::kBoards - 1; i >= 0; --i) std::destroy_at(&orvel::BoardTable[i]);
        std::atexit(Table::Dormant);
        return new Table;   // lives as long as the process, like the board table
    }();
    return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Table& table = TheTable();
    table.Load(in.U8());
    const std::uint64_t requestsBefore = orvel::fuzz::driver::TheDriver().Requests();
    for (int steps = 0;
         in.More() && steps < kStepsMax && orvel::fuzz::driver::TheDriver().Requests() - requestsBefore < kRequestsMax;
         ++steps) {
        const std::uint8_t step = in.U8();
        if (step >= 0xC0) {
            Disturb(step, in, table);
            continue;
        }
        orvel::fuzz::oracle::Call c;
        c.ordinal = step % orvel::kExportCount + 1;
        c.board = BoardIndex(in);
        for (int i = 0; i < orvel::ExportByOrdinal(c.ordinal)->argCount - 1; ++i) c.args[i] = Arg(in);
        table.Call(c);
    }
    table.Unload();
    return 0;
}
