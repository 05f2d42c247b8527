// The nineteen exports: each picks its board and calls the operation of the
// same name. An index outside the table does nothing and reads 0.
#include "orvel.h"

#include "board_table.h"

using orvel::Board;
using orvel::BoardAt;

// The header's numbers are the board's: a change on either side fails here.
static_assert(ORVEL_FAULT_RANGE_NOT_REGISTERED == orvel::FaultRangeNotRegistered, "fault bit");
static_assert(ORVEL_FAULT_DRIVER_NOT_OPEN == orvel::FaultDriverNotOpen, "fault bit");
static_assert(ORVEL_FAULT_PORT_ACCESS_FAILED == orvel::FaultPortAccessFailed, "fault bit");
static_assert(ORVEL_DIGITIZE_TIMEOUT == orvel::DIGITIZE_TIMEOUT, "digitizer time-out reading");
static_assert(ORVEL_PORT_RANGE_LENGTH == orvel::PORT_RANGE_LENGTH, "ports per board");
static_assert(ORVEL_RELAY_COUNT == orvel::RELAY_COUNT, "relays");
static_assert(ORVEL_RELAY_GROUP_COUNT == orvel::RELAY_GROUP_COUNT, "relay groups");
// Each channel count is checked as its board mask plus one, so a count of N pairs with a mask of
// N-1 in the board's code.
static_assert(ORVEL_DAC_OUTPUT_COUNT == orvel::DAC_OUTPUT_MASK + 1, "analog outputs");
static_assert(ORVEL_DIGITIZER_CHANNEL_COUNT == orvel::DIGITIZER_CHAN_MASK + 1, "digitizer channels");
static_assert(ORVEL_COUNTER_COUNT == orvel::COUNTER_MASK + 1, "counters");

extern "C" {

// Each export has C linkage and the ORVEL_CALL convention, and calls the Board member by its
// qualified name, which binds to Board's own version without virtual dispatch even though the
// table holds WindrvrBoard objects.
ORVEL_API void ORVEL_CALL SetBaseAdrs(int32_t board, uint32_t base) {
    // BoardAt compares the index as unsigned, so a negative board such as -1 becomes 0xFFFFFFFF,
    // fails the bound of sixteen and makes this call do nothing.
    if (Board* b = BoardAt(board)) b->Board::SetBaseAdrs(base);
}
ORVEL_API void ORVEL_CALL BoardReset(int32_t board) {
    if (Board* b = BoardAt(board)) b->Board::BoardReset();
}
// Getters fold a missing board into 0: StatusGet(16) returns 0 without touching any board.
ORVEL_API int32_t ORVEL_CALL StatusGet(int32_t board) {
    Board* b = BoardAt(board);
    return b ? b->Board::StatusGet() : 0;
}
ORVEL_API int32_t ORVEL_CALL FaultFlagsGet(int32_t board) {
    Board* b = BoardAt(board);
    return b ? b->Board::FaultFlagsGet() : 0;
}

// Relay and group numbers arrive unsigned and go to the board unchanged; this layer checks only
// the board index.
ORVEL_API void ORVEL_CALL RelayChanSet(int32_t board, uint32_t relay, int32_t on) {
    if (Board* b = BoardAt(board)) b->Board::RelayChanSet(relay, on);
}
ORVEL_API int32_t ORVEL_CALL RelayChanGet(int32_t board, uint32_t relay) {
    Board* b = BoardAt(board);
    return b ? b->Board::RelayChanGet(relay) : 0;
}
ORVEL_API int32_t ORVEL_CALL RelayChanOutputGet(int32_t board, uint32_t relay) {
    Board* b = BoardAt(board);
    return b ? b->Board::RelayChanOutputGet(relay) : 0;
}
ORVEL_API void ORVEL_CALL RelayGroupSet(int32_t board, uint32_t group, int32_t value) {
    if (Board* b = BoardAt(board)) b->Board::RelayGroupSet(group, value);
}
ORVEL_API int32_t ORVEL_CALL RelayGroupGet(int32_t board, uint32_t group) {
    Board* b = BoardAt(board);
    return b ? b->Board::RelayGroupGet(group) : 0;
}
ORVEL_API int32_t ORVEL_CALL RelayGroupOutputGet(int32_t board, uint32_t group) {
    Board* b = BoardAt(board);
    return b ? b->Board::RelayGroupOutputGet(group) : 0;
}

ORVEL_API void ORVEL_CALL DacOutputSet(int32_t board, int32_t output, int32_t value) {
    if (Board* b = BoardAt(board)) b->Board::DacOutputSet(output, value);
}
ORVEL_API void ORVEL_CALL DacsEnableSet(int32_t board, int32_t enable) {
    if (Board* b = BoardAt(board)) b->Board::DacsEnableSet(enable);
}
ORVEL_API void ORVEL_CALL DigitizerChanSet(int32_t board, int32_t channel) {
    if (Board* b = BoardAt(board)) b->Board::DigitizerChanSet(channel);
}
// The board's reading comes back as is, including the time-out value that the assertion above ties
// to ORVEL_DIGITIZE_TIMEOUT.
ORVEL_API int32_t ORVEL_CALL Digitize(int32_t board) {
    Board* b = BoardAt(board);
    return b ? b->Board::Digitize() : 0;
}

ORVEL_API int32_t ORVEL_CALL CounterGet(int32_t board, int32_t counter) {
    Board* b = BoardAt(board);
    return b ? b->Board::CounterGet(counter) : 0;
}
ORVEL_API void ORVEL_CALL CounterReset(int32_t board, int32_t counter) {
    if (Board* b = BoardAt(board)) b->Board::CounterReset(counter);
}
ORVEL_API void ORVEL_CALL CountersModeSet(int32_t board, int32_t mode) {
    if (Board* b = BoardAt(board)) b->Board::CountersModeSet(mode);
}
ORVEL_API void ORVEL_CALL WatchdogEnableSet(int32_t board, int32_t enable) {
    if (Board* b = BoardAt(board)) b->Board::WatchdogEnableSet(enable);
}
// Takes only the board, the single argument the export list gives it, as do BoardReset, StatusGet,
// FaultFlagsGet and Digitize.
ORVEL_API void ORVEL_CALL WatchdogRefresh(int32_t board) {
    if (Board* b = BoardAt(board)) b->Board::WatchdogRefresh();
}

}  // extern "C"
