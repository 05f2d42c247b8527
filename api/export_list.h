// The nineteen exports, one line each: ordinal, plain name, how many 32-bit
// arguments the callee removes (the board index included), and whether it
// returns a value. Every C++ list of the exports (tests, fuzzer, benchmarks,
// emulator tools) is made from this one, and so are the linkers' lists,
// orvel.def and orvel.map, which the build writes by reading this list with
// the C preprocessor (cmake/make-export-lists.cmake). The list itself is plain
// C, so that the Windows test programs written in C use it too.
#pragma once

#define ORVEL_EXPORT_LIST(X)               \
    X(1, BoardReset, 1, false)             \
    X(2, CounterGet, 2, true)              \
    X(3, CounterReset, 2, false)           \
    X(4, CountersModeSet, 2, false)        \
    X(5, DacOutputSet, 3, false)           \
    X(6, DacsEnableSet, 2, false)          \
    X(7, Digitize, 1, true)                \
    X(8, DigitizerChanSet, 2, false)       \
    X(9, FaultFlagsGet, 1, true)           \
    X(10, RelayChanGet, 2, true)           \
    X(11, RelayChanOutputGet, 2, true)     \
    X(12, RelayChanSet, 3, false)          \
    X(13, RelayGroupGet, 2, true)          \
    X(14, RelayGroupOutputGet, 2, true)    \
    X(15, RelayGroupSet, 3, false)         \
    X(16, SetBaseAdrs, 2, false)           \
    X(17, StatusGet, 1, true)              \
    X(18, WatchdogEnableSet, 2, false)     \
    X(19, WatchdogRefresh, 1, false)

#ifdef __cplusplus
#include <string_view>

namespace orvel {

struct ExportInfo {
    const char* name;
    int ordinal;
    int argCount;        // 32-bit arguments, the board index included
    bool returnsValue;
};

#define ORVEL_EXPORT_INFO(ordinal, name, argCount, returnsValue) {#name, ordinal, argCount, returnsValue},
inline constexpr ExportInfo kExports[] = {ORVEL_EXPORT_LIST(ORVEL_EXPORT_INFO)};
#undef ORVEL_EXPORT_INFO

inline constexpr int kExportCount = static_cast<int>(sizeof kExports / sizeof kExports[0]);
static_assert(kExportCount == 19, "nineteen exports");

inline const ExportInfo* FindExport(std::string_view name) {
    for (const auto& e : kExports)
        if (name == e.name) return &e;
    return nullptr;
}

inline const ExportInfo* ExportByOrdinal(int ordinal) {
    return ordinal >= 1 && ordinal <= kExportCount ? &kExports[ordinal - 1] : nullptr;
}

}  // namespace orvel
#endif  // __cplusplus
