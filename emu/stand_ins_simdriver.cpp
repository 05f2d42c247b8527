// orvel_simdriver.dll stand-ins (stdcall, plain names, as the simulated
// driver's Windows DLL exports them): a program in the emulator acts as the
// world around the simulated board the way it does on Windows with the
// simulated DLLs, here on the host's simulated driver, which is the one the
// driver stand-ins serve. Used only when no orvel_simdriver.dll is found to
// load as a guest image (then that one, with its own board, serves).
//
// The table is made from the driver's list of its control functions: each
// stand-in passes the guest's 32-bit arguments on to the host function of
// the same name. The two that move more than 32-bit values (the transcript's
// text into guest memory, the 64-bit request count in EDX:EAX) have none.
#include <type_traits>

#include "simdriver/sim_control.h"
#include "simdriver/sim_control_list.h"
#include "stand_ins.h"

namespace orvel::emu {

namespace {

// A 32-bit stack slot or EAX holds it (nothing, for a void result).
template <typename T>
struct InOneSlot : std::bool_constant<std::is_integral_v<T> && sizeof(T) == 4> {};
template <>
struct InOneSlot<void> : std::true_type {};

template <auto F>
struct Forward;

template <typename R, typename... Args, R (*F)(Args...)>
struct Forward<F> {
    static constexpr bool kPossible = InOneSlot<R>::value && (InOneSlot<Args>::value && ...);
    static constexpr int kArgCount = int(sizeof...(Args));

    static std::uint32_t Call(Process&, const StandInArgs& a) {
        return CallWith(a, std::index_sequence_for<Args...>{});
    }

private:
    template <std::size_t... I>
    static std::uint32_t CallWith(const StandInArgs& a, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            F(static_cast<Args>(a[int(I)])...);
            return 0;
        } else {
            return static_cast<std::uint32_t>(F(static_cast<Args>(a[int(I)])...));
        }
    }
};

template <auto F>
void AddIfPossible(std::vector<StandIn>& table, const char* name) {
    if constexpr (Forward<F>::kPossible)
        table.push_back({"orvel_simdriver.dll", name, CallKind::Stdcall, Forward<F>::kArgCount, &Forward<F>::Call});
}

}  // namespace

const std::vector<StandIn>& SimDriverStandIns() {
    static const std::vector<StandIn> table = [] {
        std::vector<StandIn> t;
#define ORVEL_SIM_STAND_IN(result, name, params) AddIfPossible<&name>(t, #name);
        ORVEL_SIM_CONTROL_LIST(ORVEL_SIM_STAND_IN)
#undef ORVEL_SIM_STAND_IN
        return t;
    }();
    return table;
}

}  // namespace orvel::emu
