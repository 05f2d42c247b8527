/* The functions of sim_control.h (installed as orvel_sim.h), one line each:
 * result type, name, argument types. orvel_simdriver.dll's export lists
 * (x86 and x64), the x64 bridge's forwarding and the Python package's
 * prototypes are all made from, or held to, this one; sim_control.cpp holds the header's
 * declarations to it. Plain C, with no includes: the build reads it with the
 * preprocessor alone. */
#ifndef ORVEL_SIM_CONTROL_LIST_H
#define ORVEL_SIM_CONTROL_LIST_H

#define ORVEL_SIM_CONTROL_LIST(X)                                                   \
    X(void, orvel_sim_boards_clear, ())                                             \
    X(void, orvel_sim_relay_stick, (uint32_t, uint32_t, int32_t))                   \
    X(void, orvel_sim_relay_unstick, (uint32_t, uint32_t))                          \
    X(void, orvel_sim_input_set, (uint32_t, uint32_t, uint32_t))                    \
    X(void, orvel_sim_counter_advance, (uint32_t, uint32_t, uint32_t))              \
    X(void, orvel_sim_busy_reads_set, (uint32_t, uint32_t))                         \
    X(void, orvel_sim_watchdog_limit_set, (uint32_t, uint32_t))                     \
    X(int32_t, orvel_sim_watchdog_expired, (uint32_t))                              \
    X(void, orvel_sim_driver_present_set, (int32_t))                                \
    X(void, orvel_sim_registrations_refused_set, (int32_t))                         \
    X(void, orvel_sim_requests_failing_set, (int32_t))                              \
    X(void, orvel_sim_requests_failing_after, (uint32_t))                           \
    X(void, orvel_sim_reads_skipped_set, (int32_t))                                 \
    X(void, orvel_sim_trace_set, (int32_t))                                         \
    X(uint64_t, orvel_sim_request_count, ())                                        \
    X(int32_t, orvel_sim_open_handle_count, ())                                     \
    X(int32_t, orvel_sim_registered_range_count, ())                                \
    X(uint32_t, orvel_sim_transcript_text, (char*, uint32_t))                       \
    X(void, orvel_sim_transcript_clear, ())                                         \
    X(int32_t, orvel_sim_shared, ())

#endif /* ORVEL_SIM_CONTROL_LIST_H */
