// What a caller may rely on, checked after every export call: the rules of
// the board's traffic and state, written out here apart from the library so
// that the library cannot agree with itself.
//
// The watch follows what the application did (the base it gave each board,
// the relay groups and enables it commanded) and reads the driver's log of
// the call. Any breach prints what happened and aborts, which the fuzzer
// records as a finding.
#pragma once

#include <cstdint>
#include <string>

#include "sim_driver.h"

namespace fuzzwatch {

constexpr int kBoards = 16;

// The export a call went to, by its position in the ordinal list (0 = BoardReset).
enum Export {
    BoardReset, CounterGet, CounterReset, CountersModeSet, DacOutputSet, DacsEnableSet, Digitize,
    DigitizerChanSet, FaultFlagsGet, RelayChanGet, RelayChanOutputGet, RelayChanSet, RelayGroupGet,
    RelayGroupOutputGet, RelayGroupSet, SetBaseAdrs, StatusGet, WatchdogEnableSet, WatchdogRefresh,
    kExportCount
};

struct Call {
    Export which;
    std::int32_t board;
    std::uint32_t a1 = 0, a2 = 0;
    std::uint32_t result = 0;
};

class BoardWatch {
public:
    // The table was just built: board i opened handle `handles[i]`
    // (simdrv::kInvalidHandle when the device did not open).
    void Loaded(const simdrv::Handle handles[kBoards]);
    // Checks one call against the driver's log of it (cleared before the call).
    void Check(const Call& call, const simdrv::Driver& driver);
    // Checks the unload's log: boards from 15 down, each releasing its range
    // (if `registered[i]`) and then closing its handle; nothing left behind.
    void CheckUnload(const bool registered[kBoards], const simdrv::Driver& driver) const;

private:
    struct Model {
        simdrv::Handle handle = simdrv::kInvalidHandle;
        std::uint32_t base = 0;
        std::int32_t faults = 0;
        std::int32_t enables = 0;     // bit 0 watchdog, bit 1 analog outputs
        std::int32_t groups[6] = {};  // relay group shadows, all 32 bits
    };
    void CheckTraffic(const Call& call, const Model& before, const simdrv::Driver& driver);
    void CheckState(const Call& call);
    void Apply(const Call& call, Model& m) const;

    Model boards_[kBoards];
};

// Prints the breach with the call that caused it and aborts.
[[noreturn]] void Breach(const std::string& what, const Call* call = nullptr);
std::string Describe(const Call& call);

}  // namespace fuzzwatch
