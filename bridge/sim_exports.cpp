// orvel_simdriver.dll for 64-bit programs (bin/x64/sim/): the simulated
// driver's functions of orvel_sim.h, each sent through the channel of the
// x64 orvel.dll beside it to the 32-bit simulated driver in the helper, the
// one that serves the helper's library. So the program and its library see
// one simulated world, as a 32-bit program does in process.
//
// The x64 orvel.dll of this folder hands over its channel at load
// (orvel_bridge_sim_attach); a program that loaded this DLL alone gets that
// orvel.dll loaded on its first call. Without a helper, calls do nothing
// and read 0.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "channel.h"
#include "sim_attach.h"
#include "signature.h"
#include "sim_calls.h"
#define ORVEL_SIM_BUILDING
#include "sim_control.h"

namespace orvel::bridge {
namespace {

std::atomic<SimCallFn> attached{nullptr};

SimCallFn Channel() {
    if (SimCallFn fn = attached.load()) return fn;
    // The orvel.dll beside this DLL attaches itself when it loads.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Channel), &self);
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(self, path.data(), DWORD(path.size())));
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"orvel.dll";
    LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return attached.load();
}

// Arguments as words; a char* is an output buffer whose size is the next
// argument, and travels back as text.
template <typename R, typename... A>
R Forward(int index, A... a) {
    std::uint32_t args[sizeof...(A) + 1] = {};
    char* text = nullptr;
    std::uint32_t textSize = 0;
    int i = 0;
    auto put = [&](auto value) {
        if constexpr (std::is_pointer_v<decltype(value)>)
            text = value;
        else {
            if (i > 0 && text && !textSize) textSize = static_cast<std::uint32_t>(value);
            args[i] = static_cast<std::uint32_t>(value);
        }
        ++i;
    };
    (put(a), ...);
    (void)put;
    std::uint64_t result = 0;
    SimCallFn fn = Channel();
    if (!fn || !fn(kSimCallBase + index, args, int(sizeof...(A)), &result, text, textSize)) result = 0;
    return ResultFrom<R>(result);
}

}  // namespace
}  // namespace orvel::bridge

extern "C" {
void orvel_bridge_sim_attach(orvel::bridge::SimCallFn fn) { orvel::bridge::attached.store(fn); }

// How many types a parenthesised list holds, 0 to 3: "(uint32_t, int32_t)"
// gives 2. (__VA_OPT__: C++20.)
#define ORVEL_BRIDGE_TYPE_COUNT(types) ORVEL_BRIDGE_TYPE_COUNT_ types
#define ORVEL_BRIDGE_TYPE_COUNT_(...) ORVEL_BRIDGE_TYPE_COUNT_PICK(_ __VA_OPT__(, ) __VA_ARGS__, 3, 2, 1, 0)
#define ORVEL_BRIDGE_TYPE_COUNT_PICK(_, a, b, c, n, ...) n
#define ORVEL_BRIDGE_CAT(a, b) ORVEL_BRIDGE_CAT_(a, b)
#define ORVEL_BRIDGE_CAT_(a, b) a##b

// Each declared from sim_control.h's own prototype, with as many parameters
// as the list gives it types.
#define ORVEL_BRIDGE_SIM_EXPORT(resultType, name, types)                                                 \
    ::orvel::bridge::ResultOf<&::name> ORVEL_SIM_CALL name(                                              \
        ORVEL_BRIDGE_CAT(ORVEL_BRIDGE_PARAMS_, ORVEL_BRIDGE_TYPE_COUNT(types))(name)) {                  \
        return ::orvel::bridge::Forward<::orvel::bridge::ResultOf<&::name>>(                             \
            ::orvel::bridge::kSimPlace_##name ORVEL_BRIDGE_CAT(ORVEL_BRIDGE_COMMA_, ORVEL_BRIDGE_TYPE_COUNT(types)) \
                ORVEL_BRIDGE_CAT(ORVEL_BRIDGE_NAMES_, ORVEL_BRIDGE_TYPE_COUNT(types)));                  \
    }
ORVEL_SIM_CONTROL_LIST(ORVEL_BRIDGE_SIM_EXPORT)
#undef ORVEL_BRIDGE_SIM_EXPORT
}
