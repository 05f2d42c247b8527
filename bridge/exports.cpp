// The nineteen exports of the x64 orvel.dll, each declared by the header's
// prototype and sent whole to the helper. Without a helper each answers as
// the 32-bit library does without a driver: getters read 0, FaultFlagsGet
// reads "driver not open" (0x02) on boards 0 to 15, and "ports not
// claimed" (0x01) as well once SetBaseAdrs has been asked for there.
#include <windows.h>

#include <cstdint>

#include "client.h"
#include "export_list.h"
#include "orvel.h"
#include "signature.h"

namespace orvel::bridge {
namespace {

std::atomic<std::uint32_t> basesAsked{0};  // bit b: SetBaseAdrs(b, ...) was called

bool OnBoard(std::uint32_t board) { return board < ORVEL_BOARD_COUNT; }

std::uint64_t WithoutHelper(int ordinal, const std::uint32_t* args) {
    if (ordinal == 9 && OnBoard(args[0])) {  // FaultFlagsGet
        const bool asked = basesAsked.load() >> args[0] & 1u;
        return ORVEL_FAULT_DRIVER_NOT_OPEN | (asked ? ORVEL_FAULT_RANGE_NOT_REGISTERED : 0);
    }
    return 0;
}

template <typename R, typename... A>
R Forward(int ordinal, A... a) {
    const std::uint32_t args[] = {static_cast<std::uint32_t>(a)..., 0};
    if (ordinal == 16 && OnBoard(args[0])) basesAsked.fetch_or(1u << args[0]);  // SetBaseAdrs
    std::uint64_t result = 0;
    if (!Call(ordinal, args, int(sizeof...(A)), result)) result = WithoutHelper(ordinal, args);
    return ResultFrom<R>(result);
}

static_assert(kExports[9 - 1].name == std::string_view("FaultFlagsGet"), "FaultFlagsGet's ordinal");
static_assert(kExports[16 - 1].name == std::string_view("SetBaseAdrs"), "SetBaseAdrs's ordinal");

}  // namespace
}  // namespace orvel::bridge

extern "C" {
#define ORVEL_BRIDGE_EXPORT(ordinal, name, argCount, returnsValue)                                    \
    ::orvel::bridge::ResultOf<&::name> ORVEL_CALL name(ORVEL_BRIDGE_PARAMS_##argCount(name)) {        \
        return ::orvel::bridge::Forward<::orvel::bridge::ResultOf<&::name>>(ordinal,                  \
                                                                           ORVEL_BRIDGE_NAMES_##argCount); \
    }
ORVEL_EXPORT_LIST(ORVEL_BRIDGE_EXPORT)
#undef ORVEL_BRIDGE_EXPORT
}

BOOL WINAPI DllMain(HINSTANCE dll, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(dll);
    // The helper unloads the 32-bit library, unregistering every range,
    // before this DLL goes; at process exit the helper would also see the
    // process end, but ending it here keeps the order.
    if (reason == DLL_PROCESS_DETACH) orvel::bridge::Shutdown(reserved != nullptr);
    return TRUE;
}
