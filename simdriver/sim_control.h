/* The simulated driver and board, seen from a program in C or through a
 * foreign-function interface (the Python package uses it): the hand a test
 * or a demo has on the world around the boards. It exists only beside the
 * host library (liborvel_simdriver), never beside orvel.dll.
 *
 * A board is named by the base port its application placed it at. Relay,
 * channel and counter numbers outside the board's range are ignored. */
#ifndef ORVEL_SIM_CONTROL_H
#define ORVEL_SIM_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every simulated board back to power-up (the driver's handles and ranges stay). */
void orvel_sim_boards_clear(void);
/* Relay 0..47 held closed (1) or open (0) whatever is written to its group. */
void orvel_sim_relay_stick(uint32_t base, uint32_t relay, int32_t closed);
void orvel_sim_relay_unstick(uint32_t base, uint32_t relay);
/* The voltage code on digitizer input channel 4..7. */
void orvel_sim_input_set(uint32_t base, uint32_t channel, uint32_t value);
/* Counts arriving at counter 0..3. */
void orvel_sim_counter_advance(uint32_t base, uint32_t counter, uint32_t counts);
/* Status reads that show the converter busy after each start (0: none). */
void orvel_sim_busy_reads_set(uint32_t base, uint32_t reads);
/* Port accesses the enabled watchdog tolerates between refreshes. */
void orvel_sim_watchdog_limit_set(uint32_t base, uint32_t accesses);
/* 1 if the board's watchdog would have fired since it was last enabled. */
int32_t orvel_sim_watchdog_expired(uint32_t base);

/* The driver: make it absent (opens fail), refuse registrations, fail
 * every request; 1 turns a fault on, 0 off. */
void orvel_sim_driver_present_set(int32_t present);
void orvel_sim_registrations_refused_set(int32_t refuse);
void orvel_sim_requests_failing_set(int32_t fail);
/* Serve this many more requests, then fail every one after them. */
void orvel_sim_requests_failing_after(uint32_t requests);
/* Answer byte reads with success without reading the port (1 on, 0 off). */
void orvel_sim_reads_skipped_set(int32_t skip);
/* Print every driver call as it is made (as ORVEL_SIM_TRACE=1 does). */
void orvel_sim_trace_set(int32_t on);
/* Requests served so far; driver handles open; port ranges registered. */
uint64_t orvel_sim_request_count(void);
int32_t orvel_sim_open_handle_count(void);
int32_t orvel_sim_registered_range_count(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVEL_SIM_CONTROL_H */
