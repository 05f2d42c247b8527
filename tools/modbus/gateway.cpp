#include "gateway.h"

#include <modbus/modbus-tcp.h>

#include "net.h"
#include "orvel.h"

namespace orvel::modbus {

namespace {

// Modbus TCP: the MBAP header (transaction, protocol, length, unit), then the PDU.
constexpr int kHeaderLength = 7;
constexpr int kUnitOffset = 6;
constexpr int kDrainTimeoutMs = 500;

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

bool IsWrite(int function) {
    return function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_SINGLE_REGISTER ||
           function == MODBUS_FC_WRITE_MULTIPLE_COILS || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS;
}

bool IsSupported(int function) {
    return IsWrite(function) || function == MODBUS_FC_READ_COILS ||
           function == MODBUS_FC_READ_DISCRETE_INPUTS || function == MODBUS_FC_READ_HOLDING_REGISTERS ||
           function == MODBUS_FC_READ_INPUT_REGISTERS;
}

// How many items of the map a function addresses.
int MapSize(int function) {
    switch (function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_MULTIPLE_COILS: return kCoilCount;
    case MODBUS_FC_READ_DISCRETE_INPUTS: return kInputCount;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: return kHoldingCount;
    default: return kInputRegCount;
    }
}

// The quantity a function may carry, as the protocol bounds it.
int MaxCount(int function) {
    switch (function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS: return MODBUS_MAX_READ_BITS;
    case MODBUS_FC_WRITE_MULTIPLE_COILS: return MODBUS_MAX_WRITE_BITS;
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: return MODBUS_MAX_WRITE_REGISTERS;
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER: return 1;
    default: return MODBUS_MAX_READ_REGISTERS;
    }
}

bool RegisterValueFits(int address, std::uint16_t value) {
    return address != kHoldingCountersMode || value <= kCountersModeMax;
}

}  // namespace

Gateway::Gateway(const GatewayOptions& options)
    : options_(options),
      mapping_(modbus_mapping_new_start_address(0, kCoilCount, 0, kInputCount, 0, kHoldingCount, 0,
                                                kInputRegCount)) {}

Gateway::~Gateway() { modbus_mapping_free(mapping_); }

int Gateway::Exception(modbus_t* ctx, const std::uint8_t* request, int code) {
    return modbus_reply_exception(ctx, request, static_cast<unsigned>(code));
}

Outcome Gateway::Answer(modbus_t* ctx, const std::uint8_t* request, int length) {
    if (length < kHeaderLength + 1 || Word(request + 2) != 0) return Outcome::Malformed;
    const int unit = request[kUnitOffset];
    const int function = request[kHeaderLength];
    const int announced = Word(request + 4);   // unit id and PDU
    if (announced != length - 6) {
        // libmodbus reads no data after a function code it does not know; the
        // rest of what the header announced is read here, so the next request
        // starts where it should, and the function is refused below.
        std::uint8_t rest[MODBUS_TCP_MAX_ADU_LENGTH];
        const int missing = announced - (length - 6);
        if (IsSupported(function) || missing < 0 || announced > MODBUS_TCP_MAX_ADU_LENGTH - 6 ||
            !net::ReadExactly(modbus_get_socket(ctx), rest, missing, kDrainTimeoutMs))
            return Outcome::Malformed;
    }
    const std::uint8_t* pdu = request + kHeaderLength;
    const int pduLength = length - kHeaderLength;

    int sent;
    if (unit < kFirstUnit || unit >= kFirstUnit + kBoardSlots || !options_.configured[unit - kFirstUnit]) {
        sent = Exception(ctx, request, MODBUS_EXCEPTION_GATEWAY_PATH);
    } else if (!IsSupported(function) || (options_.readOnly && IsWrite(function))) {
        sent = Exception(ctx, request, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    } else {
        if (pduLength < 5) return Outcome::Malformed;
        const int board = unit - kFirstUnit;
        const int address = Word(pdu + 1);
        const bool single = function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_SINGLE_REGISTER;
        const int count = single ? 1 : Word(pdu + 3);
        if (function == MODBUS_FC_WRITE_MULTIPLE_COILS || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
            // libmodbus read as many data bytes as the byte count announced.
            if (pduLength < 6 || pduLength != 6 + pdu[5]) return Outcome::Malformed;
        } else if (pduLength != 5) {
            return Outcome::Malformed;
        }
        if (count < 1 || count > MaxCount(function)) {
            sent = Exception(ctx, request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        } else if (address + count > MapSize(function)) {
            sent = Exception(ctx, request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        } else {
            switch (function) {
            case MODBUS_FC_READ_COILS:
            case MODBUS_FC_READ_DISCRETE_INPUTS:
                sent = ReadBits(ctx, request, length, board, function, address, count);
                break;
            case MODBUS_FC_READ_HOLDING_REGISTERS:
            case MODBUS_FC_READ_INPUT_REGISTERS:
                sent = ReadRegisters(ctx, request, length, board, function, address, count);
                break;
            case MODBUS_FC_WRITE_SINGLE_COIL: {
                const std::uint16_t value = Word(pdu + 3);
                if (value != 0xFF00 && value != 0x0000) {
                    sent = Exception(ctx, request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
                    break;
                }
                const std::uint8_t bit = value ? 1 : 0;
                sent = WriteCoils(ctx, request, length, board, address, 1, &bit);
                break;
            }
            case MODBUS_FC_WRITE_MULTIPLE_COILS:
                if (pdu[5] != (count + 7) / 8) {
                    sent = Exception(ctx, request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
                    break;
                }
                sent = WriteCoils(ctx, request, length, board, address, count, nullptr);
                break;
            case MODBUS_FC_WRITE_SINGLE_REGISTER:
                sent = WriteRegisters(ctx, request, length, board, address, 1, pdu + 3);
                break;
            default:   // write multiple registers
                if (pdu[5] != count * 2) {
                    sent = Exception(ctx, request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
                    break;
                }
                sent = WriteRegisters(ctx, request, length, board, address, count, pdu + 6);
                break;
            }
        }
    }
    return sent < 0 ? Outcome::SendFailed : Outcome::Answered;
}

int Gateway::ReadBits(modbus_t* ctx, const std::uint8_t* request, int length, int board, int function,
                      int address, int count) {
    const BoardState& state = boards_[board];
    if (function == MODBUS_FC_READ_COILS) {
        for (int a = address; a < address + count; ++a) {
            bool on = false;
            if (a < ORVEL_RELAY_COUNT)
                on = RelayChanOutputGet(board, static_cast<std::uint32_t>(a)) != 0;
            else if (a == kCoilDacsEnabled)
                on = state.dacsEnabled;
            else if (a == kCoilWatchdogEnabled)
                on = state.watchdogEnabled;
            mapping_->tab_bits[a] = on;
        }
    } else {
        // One read of each relay group the request touches.
        int group = -1, groupByte = 0;
        for (int a = address; a < address + count; ++a) {
            bool on;
            if (a < ORVEL_RELAY_COUNT) {
                if (a / 8 != group) {
                    group = a / 8;
                    groupByte = RelayGroupGet(board, static_cast<std::uint32_t>(group));
                }
                on = (groupByte >> (a % 8)) & 1;
            } else {
                on = (StatusGet(board) & 0x02) != 0;   // the digitizer converts
            }
            mapping_->tab_input_bits[a] = on;
        }
    }
    return modbus_reply(ctx, request, length, mapping_);
}

int Gateway::ReadRegisters(modbus_t* ctx, const std::uint8_t* request, int length, int board, int function,
                           int address, int count) {
    const BoardState& state = boards_[board];
    if (function == MODBUS_FC_READ_HOLDING_REGISTERS) {
        for (int a = address; a < address + count; ++a)
            mapping_->tab_registers[a] = a == kHoldingCountersMode ? state.countersMode : state.dac[a];
        return modbus_reply(ctx, request, length, mapping_);
    }
    for (int a = address; a < address + count; ++a) {
        std::int32_t value;
        if (a < kInputRegCounterFirst) {
            DigitizerChanSet(board, a - kInputRegChannelFirst);
            value = Digitize(board);
            if (value == ORVEL_DIGITIZE_TIMEOUT)   // the converter stayed busy: no reading
                return Exception(ctx, request, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
        } else if (a < kInputRegStatus) {
            value = CounterGet(board, a - kInputRegCounterFirst);
        } else if (a == kInputRegStatus) {
            value = StatusGet(board);
        } else {
            value = FaultFlagsGet(board);
        }
        mapping_->tab_input_registers[a] = static_cast<std::uint16_t>(value);
    }
    return modbus_reply(ctx, request, length, mapping_);
}

// `bits` holds one byte per coil; null: the packed bits of a write-multiple request.
int Gateway::WriteCoils(modbus_t* ctx, const std::uint8_t* request, int length, int board, int address,
                        int count, const std::uint8_t* bits) {
    BoardState& state = boards_[board];
    const std::uint8_t* packed = request + kHeaderLength + 6;
    for (int i = 0; i < count; ++i) {
        const int a = address + i;
        const bool on = bits ? bits[i] != 0 : ((packed[i / 8] >> (i % 8)) & 1) != 0;
        if (a < ORVEL_RELAY_COUNT) {
            RelayChanSet(board, static_cast<std::uint32_t>(a), on);
        } else if (a == kCoilDacsEnabled) {
            DacsEnableSet(board, on);
            state.dacsEnabled = on;
        } else if (a == kCoilWatchdogEnabled) {
            WatchdogEnableSet(board, on);
            state.watchdogEnabled = on;
        } else if (a == kCoilWatchdogRefresh) {
            if (on) WatchdogRefresh(board);
        } else if (on) {
            CounterReset(board, a - kCoilCounterResetFirst);
        }
    }
    const int sent = modbus_reply(ctx, request, length, mapping_);
    for (int a = kCoilWatchdogRefresh; a < kCoilCount; ++a) mapping_->tab_bits[a] = 0;   // actions read 0
    return sent;
}

int Gateway::WriteRegisters(modbus_t* ctx, const std::uint8_t* request, int length, int board, int address,
                            int count, const std::uint8_t* words) {
    // Every value checked before any reaches the board: a refused request changes nothing.
    for (int i = 0; i < count; ++i)
        if (!RegisterValueFits(address + i, Word(words + 2 * i)))
            return Exception(ctx, request, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    BoardState& state = boards_[board];
    for (int i = 0; i < count; ++i) {
        const int a = address + i;
        const std::uint16_t value = Word(words + 2 * i);
        if (a == kHoldingCountersMode) {
            CountersModeSet(board, value);
            state.countersMode = value;
        } else {
            DacOutputSet(board, a - kHoldingDacFirst, value);
            state.dac[a] = value;
        }
    }
    return modbus_reply(ctx, request, length, mapping_);
}

void Gateway::SafeState(int board) {
    BoardState& state = boards_[board];
    DacsEnableSet(board, 0);
    WatchdogEnableSet(board, 0);
    for (int g = 0; g < ORVEL_RELAY_GROUP_COUNT; ++g) RelayGroupSet(board, static_cast<std::uint32_t>(g), 0);
    state.dacsEnabled = false;
    state.watchdogEnabled = false;
}

void Gateway::SafeStateAll() {
    for (int b = 0; b < kBoardSlots; ++b)
        if (options_.configured[b]) SafeState(b);
}

}  // namespace orvel::modbus
