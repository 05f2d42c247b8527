// Calls an export of the linked library by its ordinal with 32-bit
// arguments, as a caller of the DLL pushes them: for the tests, the fuzzer
// and the benchmarks, which drive all nineteen from one table.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "export_list.h"
#include "orvel.h"

namespace orvel {

namespace detail {
template <typename R, typename... A, std::size_t... I>
std::int32_t CallWithArgs(R(ORVEL_CALL* function)(A...), const std::uint32_t* args,
                          std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        function(static_cast<A>(args[I])...);
        return 0;
    } else {
        return static_cast<std::int32_t>(function(static_cast<A>(args[I])...));
    }
}
template <typename R, typename... A>
std::int32_t CallWithArgs(R(ORVEL_CALL* function)(A...), const std::uint32_t* args) {
    return CallWithArgs(function, args, std::index_sequence_for<A...>{});
}
template <typename R, typename... A>
constexpr int ArgCount(R(ORVEL_CALL*)(A...)) {
    return static_cast<int>(sizeof...(A));
}
template <typename R, typename... A>
constexpr bool ReturnsValue(R(ORVEL_CALL*)(A...)) {
    return !std::is_void_v<R>;
}
}  // namespace detail

// `args` holds the export's argCount arguments, board index first. Returns
// the export's result, or 0 for an export that returns none (and for an
// ordinal outside 1..19, which calls nothing).
inline std::int32_t CallExport(int ordinal, const std::uint32_t* args) {
    switch (ordinal) {
#define ORVEL_EXPORT_CASE(ord, name, argCount, returnsValue)                    \
    case ord:                                                                   \
        static_assert(detail::ArgCount(&::name) == argCount, #name ": argument count"); \
        static_assert(detail::ReturnsValue(&::name) == returnsValue, #name ": result"); \
        return detail::CallWithArgs(&::name, args);
        ORVEL_EXPORT_LIST(ORVEL_EXPORT_CASE)
#undef ORVEL_EXPORT_CASE
    default:
        return 0;
    }
}

}  // namespace orvel
