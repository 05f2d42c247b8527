#include "sim_control.h"

#include <cstring>
#include <type_traits>

#include "sim_control_list.h"
#include "sim_driver.h"

// Each function of the list is declared in the header with the list's types:
// a DLL export list, a stand-in or a foreign-function prototype made from
// the list then calls what is here.
#define ORVEL_SIM_DECLARED_AS_LISTED(result, name, params) \
    static_assert(std::is_same_v<decltype(&name), result(ORVEL_SIM_CALL*) params>, #name);
ORVEL_SIM_CONTROL_LIST(ORVEL_SIM_DECLARED_AS_LISTED)
#undef ORVEL_SIM_DECLARED_AS_LISTED

namespace {

orvel::sim::Driver& D() { return orvel::sim::TheDriver(); }

// Acts on the board at `base` under the driver's lock: another thread or
// process may be using the board meanwhile.
template <typename F>
auto OnBoard(uint32_t base, F f) {
    return D().OnBoard(base, f);
}

}  // namespace

extern "C" {

void ORVEL_SIM_CALL orvel_sim_boards_clear(void) { D().BoardsClear(); }
void ORVEL_SIM_CALL orvel_sim_relay_stick(uint32_t base, uint32_t relay, int32_t closed) {
    OnBoard(base, [&](orvel::sim::SimBoard& b) { b.RelayStick(relay, closed != 0); });
}
void ORVEL_SIM_CALL orvel_sim_relay_unstick(uint32_t base, uint32_t relay) {
    OnBoard(base, [&](orvel::sim::SimBoard& b) { b.RelayUnstick(relay); });
}
void ORVEL_SIM_CALL orvel_sim_input_set(uint32_t base, uint32_t channel, uint32_t value) {
    OnBoard(base, [&](orvel::sim::SimBoard& b) { b.InputSet(channel, static_cast<uint16_t>(value)); });
}
void ORVEL_SIM_CALL orvel_sim_counter_advance(uint32_t base, uint32_t counter, uint32_t counts) {
    if (counter < 4) OnBoard(base, [&](orvel::sim::SimBoard& b) { b.CounterAdvance(counter, counts); });
}
void ORVEL_SIM_CALL orvel_sim_busy_reads_set(uint32_t base, uint32_t reads) {
    OnBoard(base, [&](orvel::sim::SimBoard& b) { b.BusyReadsSet(reads); });
}
void ORVEL_SIM_CALL orvel_sim_watchdog_limit_set(uint32_t base, uint32_t accesses) {
    OnBoard(base, [&](orvel::sim::SimBoard& b) { b.WatchdogLimitSet(accesses); });
}
int32_t ORVEL_SIM_CALL orvel_sim_watchdog_expired(uint32_t base) {
    return OnBoard(base, [](orvel::sim::SimBoard& b) { return b.WatchdogExpired() ? 1 : 0; });
}

void ORVEL_SIM_CALL orvel_sim_driver_present_set(int32_t present) { D().SetPresent(present != 0); }
void ORVEL_SIM_CALL orvel_sim_registrations_refused_set(int32_t refuse) { D().SetRefuseRegistrations(refuse != 0); }
void ORVEL_SIM_CALL orvel_sim_requests_failing_set(int32_t fail) { D().SetFailRequests(fail != 0); }
void ORVEL_SIM_CALL orvel_sim_requests_failing_after(uint32_t requests) { D().SetFailRequestsAfter(requests); }
void ORVEL_SIM_CALL orvel_sim_reads_skipped_set(int32_t skip) { D().SetSkipReads(skip != 0); }
void ORVEL_SIM_CALL orvel_sim_trace_set(int32_t on) { D().SetTrace(on != 0); }
uint64_t ORVEL_SIM_CALL orvel_sim_request_count(void) { return D().RequestCount(); }
int32_t ORVEL_SIM_CALL orvel_sim_open_handle_count(void) { return D().OpenHandleCount(); }
int32_t ORVEL_SIM_CALL orvel_sim_registered_range_count(void) { return D().RegisteredRangeCount(); }

uint32_t ORVEL_SIM_CALL orvel_sim_transcript_text(char* buffer, uint32_t size) {
    const std::string text = D().TranscriptText();
    if (buffer != nullptr && size > 0) {
        const std::size_t copied = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    // A transcript longer than 4 GiB cannot be: the log keeps 200,000 lines.
    return static_cast<uint32_t>(text.size());
}

void ORVEL_SIM_CALL orvel_sim_transcript_clear(void) { D().ClearLog(); }

int32_t ORVEL_SIM_CALL orvel_sim_shared(void) { return D().Shared() ? 1 : 0; }

}  // extern "C"
