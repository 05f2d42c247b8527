// orvel_simdriver.dll stand-ins (stdcall, plain names, as the simulated
// driver's Windows DLL exports them): a program in the emulator acts as the
// world around the simulated board the way it does on Windows with the
// simulated DLLs, here on the host's simulated driver, which is the one the
// driver stand-ins serve. Used only when no orvel_simdriver.dll is found to
// load as a guest image (then that one, with its own board, serves).
#include "simdriver/sim_control.h"
#include "stand_ins.h"

namespace orvel::emu {

namespace {

using A = const StandInArgs&;

std::uint32_t BoardsClear(Process&, A) {
    orvel_sim_boards_clear();
    return 0;
}
std::uint32_t RelayStick(Process&, A a) {
    orvel_sim_relay_stick(a[0], a[1], std::int32_t(a[2]));
    return 0;
}
std::uint32_t RelayUnstick(Process&, A a) {
    orvel_sim_relay_unstick(a[0], a[1]);
    return 0;
}
std::uint32_t InputSet(Process&, A a) {
    orvel_sim_input_set(a[0], a[1], a[2]);
    return 0;
}
std::uint32_t CounterAdvance(Process&, A a) {
    orvel_sim_counter_advance(a[0], a[1], a[2]);
    return 0;
}
std::uint32_t BusyReadsSet(Process&, A a) {
    orvel_sim_busy_reads_set(a[0], a[1]);
    return 0;
}
std::uint32_t WatchdogLimitSet(Process&, A a) {
    orvel_sim_watchdog_limit_set(a[0], a[1]);
    return 0;
}
std::uint32_t WatchdogExpired(Process&, A a) { return std::uint32_t(orvel_sim_watchdog_expired(a[0])); }
std::uint32_t DriverPresentSet(Process&, A a) {
    orvel_sim_driver_present_set(std::int32_t(a[0]));
    return 0;
}
std::uint32_t RegistrationsRefusedSet(Process&, A a) {
    orvel_sim_registrations_refused_set(std::int32_t(a[0]));
    return 0;
}
std::uint32_t RequestsFailingSet(Process&, A a) {
    orvel_sim_requests_failing_set(std::int32_t(a[0]));
    return 0;
}
std::uint32_t RequestsFailingAfter(Process&, A a) {
    orvel_sim_requests_failing_after(a[0]);
    return 0;
}
std::uint32_t ReadsSkippedSet(Process&, A a) {
    orvel_sim_reads_skipped_set(std::int32_t(a[0]));
    return 0;
}
std::uint32_t OpenHandleCount(Process&, A) { return std::uint32_t(orvel_sim_open_handle_count()); }
std::uint32_t RegisteredRangeCount(Process&, A) { return std::uint32_t(orvel_sim_registered_range_count()); }

constexpr const char* kSim = "orvel_simdriver.dll";
constexpr CallKind S = CallKind::Stdcall;

}  // namespace

const std::vector<StandIn>& SimDriverStandIns() {
    static const std::vector<StandIn> table = {
        {kSim, "orvel_sim_boards_clear", S, 0, BoardsClear},
        {kSim, "orvel_sim_busy_reads_set", S, 2, BusyReadsSet},
        {kSim, "orvel_sim_counter_advance", S, 3, CounterAdvance},
        {kSim, "orvel_sim_driver_present_set", S, 1, DriverPresentSet},
        {kSim, "orvel_sim_input_set", S, 3, InputSet},
        {kSim, "orvel_sim_open_handle_count", S, 0, OpenHandleCount},
        {kSim, "orvel_sim_reads_skipped_set", S, 1, ReadsSkippedSet},
        {kSim, "orvel_sim_registered_range_count", S, 0, RegisteredRangeCount},
        {kSim, "orvel_sim_registrations_refused_set", S, 1, RegistrationsRefusedSet},
        {kSim, "orvel_sim_relay_stick", S, 3, RelayStick},
        {kSim, "orvel_sim_relay_unstick", S, 2, RelayUnstick},
        {kSim, "orvel_sim_requests_failing_after", S, 1, RequestsFailingAfter},
        {kSim, "orvel_sim_requests_failing_set", S, 1, RequestsFailingSet},
        {kSim, "orvel_sim_watchdog_expired", S, 1, WatchdogExpired},
        {kSim, "orvel_sim_watchdog_limit_set", S, 2, WatchdogLimitSet},
    };
    return table;
}

}  // namespace orvel::emu
