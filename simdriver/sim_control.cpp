#include "sim_control.h"

#include "sim_driver.h"

namespace {
simdrv::SimBoard& Board(uint32_t base) { return simdrv::TheDriver().BoardAt(base); }
}  // namespace

extern "C" {

void orvel_sim_boards_clear(void) { simdrv::TheDriver().BoardsClear(); }
void orvel_sim_relay_stick(uint32_t base, uint32_t relay, int32_t closed) {
    Board(base).RelayStick(relay, closed != 0);
}
void orvel_sim_relay_unstick(uint32_t base, uint32_t relay) { Board(base).RelayUnstick(relay); }
void orvel_sim_input_set(uint32_t base, uint32_t channel, uint32_t value) {
    Board(base).InputSet(channel, static_cast<uint16_t>(value));
}
void orvel_sim_counter_advance(uint32_t base, uint32_t counter, uint32_t counts) {
    if (counter < 4) Board(base).CounterAdvance(counter, counts);
}
void orvel_sim_busy_reads_set(uint32_t base, uint32_t reads) { Board(base).BusyReadsSet(reads); }
void orvel_sim_watchdog_limit_set(uint32_t base, uint32_t accesses) {
    Board(base).WatchdogLimitSet(accesses);
}
int32_t orvel_sim_watchdog_expired(uint32_t base) { return Board(base).WatchdogExpired() ? 1 : 0; }

void orvel_sim_driver_present_set(int32_t present) { simdrv::TheDriver().SetPresent(present != 0); }
void orvel_sim_registrations_refused_set(int32_t refuse) {
    simdrv::TheDriver().SetRefuseRegistrations(refuse != 0);
}
void orvel_sim_requests_failing_set(int32_t fail) { simdrv::TheDriver().SetFailRequests(fail != 0); }
void orvel_sim_requests_failing_after(uint32_t requests) {
    simdrv::TheDriver().SetFailRequestsAfter(requests);
}
void orvel_sim_reads_skipped_set(int32_t skip) { simdrv::TheDriver().SetSkipReads(skip != 0); }
void orvel_sim_trace_set(int32_t on) { simdrv::TheDriver().SetTrace(on != 0); }
uint64_t orvel_sim_request_count(void) { return simdrv::TheDriver().RequestCount(); }
int32_t orvel_sim_open_handle_count(void) { return simdrv::TheDriver().OpenHandleCount(); }
int32_t orvel_sim_registered_range_count(void) { return simdrv::TheDriver().RegisteredRangeCount(); }

}  // extern "C"
