/* The simulated driver and board, seen from a program in C or through a
 * foreign-function interface (the Python package uses it): the hand a test
 * or a demo has on the world around the boards, and the driver's transcript.
 * It comes with the simulated driver (liborvel_simdriver, on Windows
 * orvel_simdriver.dll), never with the product's orvel.dll, and is installed
 * as orvel_sim.h.
 *
 * A board is named by the base port its application placed it at. Relay,
 * channel and counter numbers outside the board's range are ignored.
 *
 * On Windows the functions use the standard calling convention (__stdcall)
 * and are exported by plain name, as orvel.dll's are. */
#ifndef ORVEL_SIM_CONTROL_H
#define ORVEL_SIM_CONTROL_H

#include <stdint.h>

#if defined(_WIN32)
#define ORVEL_SIM_CALL __stdcall
#if defined(ORVEL_SIM_BUILDING)
#define ORVEL_SIM_API /* the export list names the exports */
#else
#define ORVEL_SIM_API __declspec(dllimport)
#endif
#else
#define ORVEL_SIM_CALL
#define ORVEL_SIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Every simulated board back to power-up (the driver's handles and ranges stay). */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_boards_clear(void);
/* Relay 0..47 held closed (1) or open (0) whatever is written to its group. */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_relay_stick(uint32_t base, uint32_t relay, int32_t closed);
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_relay_unstick(uint32_t base, uint32_t relay);
/* The voltage code on digitizer input channel 4..7. */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_input_set(uint32_t base, uint32_t channel, uint32_t value);
/* Counts arriving at counter 0..3. */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_counter_advance(uint32_t base, uint32_t counter, uint32_t counts);
/* Status reads that show the converter busy after each start (0: none). */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_busy_reads_set(uint32_t base, uint32_t reads);
/* Port accesses the enabled watchdog tolerates between refreshes. */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_watchdog_limit_set(uint32_t base, uint32_t accesses);
/* 1 if the board's watchdog would have fired since it was last enabled. */
ORVEL_SIM_API int32_t ORVEL_SIM_CALL orvel_sim_watchdog_expired(uint32_t base);

/* The driver: make it absent (opens fail), refuse registrations, fail
 * every request; 1 turns a fault on, 0 off. */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_driver_present_set(int32_t present);
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_registrations_refused_set(int32_t refuse);
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_requests_failing_set(int32_t fail);
/* Serve this many more requests, then fail every one after them. */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_requests_failing_after(uint32_t requests);
/* Answer byte reads with success without reading the port (1 on, 0 off). */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_reads_skipped_set(int32_t skip);
/* Print every driver call on standard error as it is made (as
 * ORVEL_SIM_TRACE=1 in the environment does). */
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_trace_set(int32_t on);
/* Requests served so far; driver handles open; port ranges registered. */
ORVEL_SIM_API uint64_t ORVEL_SIM_CALL orvel_sim_request_count(void);
ORVEL_SIM_API int32_t ORVEL_SIM_CALL orvel_sim_open_handle_count(void);
ORVEL_SIM_API int32_t ORVEL_SIM_CALL orvel_sim_registered_range_count(void);

/* The transcript: one line per driver call this process made, oldest first,
 * each ending in '\n' ("W h1 0x30A 0x80", "R h1 0x309 -> 0x20", "reg h1 [io
 * 0x300 len 32] -> card 1"). Copies it into `buffer`, NUL-terminated and cut
 * to size - 1 bytes, and returns its full length in bytes without the NUL:
 * call with size 0 first to learn the size needed. The driver keeps the
 * newest 200,000 calls. */
ORVEL_SIM_API uint32_t ORVEL_SIM_CALL orvel_sim_transcript_text(char* buffer, uint32_t size);
ORVEL_SIM_API void ORVEL_SIM_CALL orvel_sim_transcript_clear(void);

/* 1 when the boards, ranges and handles are shared with every process that
 * set the same ORVEL_SIM_SHARED=<name>; 0 when they are this process's own. */
ORVEL_SIM_API int32_t ORVEL_SIM_CALL orvel_sim_shared(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVEL_SIM_CONTROL_H */
