#include "gateway.h"

#include <modbus/modbus-tcp.h>
#include <vector>

#include "digitizer.h"
#include "faults.h"
#include "net.h"
#include "orvel.h"

namespace orvel::modbus {

namespace {

// Modbus TCP: the MBAP header (transaction, protocol, length, unit), then the PDU.
constexpr int kHeaderLength = 7;
constexpr int kUnitOffset = 6;
constexpr int kMalformed = -1;   // Serve: drop the client
constexpr int kFunctionDeviceIdentification = 0x2B;   // "encapsulated interface transport", MEI type 14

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

// A reply frame to `request` carrying `pdu`, handed to the system whole.
bool SendReply(modbus_t* ctx, const std::uint8_t* request, const std::vector<std::uint8_t>& pdu) {
    const std::size_t following = pdu.size() + 1;   // unit id and PDU
    std::vector<std::uint8_t> frame{request[0], request[1], 0, 0, static_cast<std::uint8_t>(following >> 8),
                                    static_cast<std::uint8_t>(following), request[kUnitOffset]};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return net::SendWhole(modbus_get_socket(ctx), frame.data(), static_cast<int>(frame.size()));
}

// The exception's function code is the request's with the top bit set; a
// request whose code has it already keeps its code (no wrap to 0x01).
bool SendException(modbus_t* ctx, const std::uint8_t* request, int code) {
    return SendReply(ctx, request, {static_cast<std::uint8_t>(request[kHeaderLength] | 0x80),
                                    static_cast<std::uint8_t>(code)});
}

// Read device identification (function 43, MEI type 14): the basic objects,
// as a stream from the object asked for (or from 0 when there is no such
// object), or one object alone (read code 4). Returns the reply PDU, or an
// exception code in `exception`.
std::vector<std::uint8_t> DeviceIdentification(const std::uint8_t* pdu, int pduLength, int& exception) {
    static const char* const kObjects[] = {"orvel", "orvel-modbus", ORVEL_VERSION_STRING};   // vendor, product, version
    constexpr int kObjectCount = 3;
    constexpr std::uint8_t kConformityBasic = 0x81;   // basic objects, stream and individual access
    constexpr int kMeiDeviceIdentification = 0x0E;
    exception = 0;
    if (pduLength != 4 || pdu[1] != kMeiDeviceIdentification) {
        exception = pduLength != 4 ? MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE : MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
        return {};
    }
    const int readCode = pdu[2];
    int first = pdu[3];
    if (readCode < 1 || readCode > 4) {
        exception = MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        return {};
    }
    if (first >= kObjectCount) {
        if (readCode == 4) {
            exception = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
            return {};
        }
        first = 0;
    }
    const int last = readCode == 4 ? first : kObjectCount - 1;
    std::vector<std::uint8_t> reply{pdu[0], pdu[1], pdu[2], kConformityBasic, 0x00, 0x00,
                                    static_cast<std::uint8_t>(last - first + 1)};
    for (int id = first; id <= last; ++id) {
        const std::string value = kObjects[id];
        reply.push_back(static_cast<std::uint8_t>(id));
        reply.push_back(static_cast<std::uint8_t>(value.size()));
        reply.insert(reply.end(), value.begin(), value.end());
    }
    return reply;
}

}  // namespace

int FrameLength(const std::uint8_t* mbap) {
    const int following = Word(mbap + 4);
    if (Word(mbap + 2) != 0 || following < 2 || following > MODBUS_TCP_MAX_ADU_LENGTH - kMbapBytes) return 0;
    return kMbapBytes + following;
}

Gateway::Gateway(const GatewayOptions& options, std::function<void(const std::string&)> log)
    : options_(options),
      log_(std::move(log)),
      mapping_(modbus_mapping_new_start_address(0, kCoilCount, 0, kInputCount, 0, kHoldingCount, 0,
                                                kInputRegCount)) {
    // The faults a board has at start are logged with its placement.
    for (int b = 0; b < kBoardSlots; ++b)
        if (options_.configured[b]) faultsLogged_[b] = FaultFlagsGet(b) & tools::kFaultsUnreached;
}

Gateway::~Gateway() { modbus_mapping_free(mapping_); }

bool Gateway::Reachable(int board) {
    const std::int32_t flags = FaultFlagsGet(board) & tools::kFaultsUnreached;
    if (flags == 0) return true;
    if (flags != faultsLogged_[board] && log_)
        log_("board " + std::to_string(board) + " (unit " + std::to_string(board + kFirstUnit) +
             ") cannot be reached: " + tools::FaultText(flags) + "; its requests are answered with exception 0x0B");
    faultsLogged_[board] = flags;
    return false;
}

Outcome Gateway::Answer(modbus_t* ctx, const std::uint8_t* request, int length) {
    if (length < kHeaderLength + 1 || Word(request + 2) != 0 || Word(request + 4) != length - 6)
        return Outcome::Malformed;
    const int unit = request[kUnitOffset];
    const int function = request[kHeaderLength];
    const std::uint8_t* pdu = request + kHeaderLength;
    const int pduLength = length - kHeaderLength;
    const int board = unit - kFirstUnit;

    int exception = 0;
    bool sent;
    if (unit < kFirstUnit || unit >= kFirstUnit + kBoardSlots || !options_.configured[board]) {
        exception = MODBUS_EXCEPTION_GATEWAY_PATH;
    } else if (!Reachable(board)) {
        exception = MODBUS_EXCEPTION_GATEWAY_TARGET;
    } else if (function == kFunctionDeviceIdentification) {
        const std::vector<std::uint8_t> reply = DeviceIdentification(pdu, pduLength, exception);
        if (!exception) return SendReply(ctx, request, reply) ? Outcome::Answered : Outcome::SendFailed;
    } else if (!IsSupported(function) || (options_.readOnly && IsWrite(function))) {
        exception = MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    } else {
        exception = Serve(board, function, pdu, pduLength);
        if (exception == kMalformed) return Outcome::Malformed;
        // A port access that failed on the way: what was read or written is not what the board has.
        if (!Reachable(board)) exception = MODBUS_EXCEPTION_GATEWAY_TARGET;
    }
    if (exception) sent = SendException(ctx, request, exception);
    else sent = modbus_reply(ctx, request, length, mapping_) >= 0;
    return sent ? Outcome::Answered : Outcome::SendFailed;
}

int Gateway::Serve(int board, int function, const std::uint8_t* pdu, int pduLength) {
    if (pduLength < 5) return kMalformed;
    const int address = Word(pdu + 1);
    const bool single = function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_SINGLE_REGISTER;
    const int count = single ? 1 : Word(pdu + 3);
    if (function == MODBUS_FC_WRITE_MULTIPLE_COILS || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
        if (pduLength < 6 || pduLength != 6 + pdu[5]) return kMalformed;   // the byte count and the frame disagree
    } else if (pduLength != 5) {
        return kMalformed;
    }
    if (count < 1 || count > MaxCount(function)) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    if (address + count > MapSize(function)) return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    switch (function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS: return ReadBits(board, function, address, count);
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS: return ReadRegisters(board, function, address, count);
    case MODBUS_FC_WRITE_SINGLE_COIL: {
        const std::uint16_t value = Word(pdu + 3);
        if (value != 0xFF00 && value != 0x0000) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        const std::uint8_t bit = value ? 1 : 0;
        return WriteCoils(board, address, 1, &bit, nullptr);
    }
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
        if (pdu[5] != (count + 7) / 8) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        return WriteCoils(board, address, count, nullptr, pdu + 6);
    case MODBUS_FC_WRITE_SINGLE_REGISTER: return WriteRegisters(board, address, 1, pdu + 3);
    default:   // write multiple registers
        if (pdu[5] != count * 2) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        return WriteRegisters(board, address, count, pdu + 6);
    }
}

int Gateway::ReadBits(int board, int function, int address, int count) {
    const BoardState& state = boards_[board];
    std::uint8_t* bits = function == MODBUS_FC_READ_COILS ? mapping_->tab_bits : mapping_->tab_input_bits;
    // Relays, as coils and as inputs alike, read back from the board: one read of each group the request touches.
    int group = -1, latch = 0;
    for (int a = address; a < address + count; ++a) {
        bool on = false;
        if (a < ORVEL_RELAY_COUNT) {
            if (a / 8 != group) {
                group = a / 8;
                latch = RelayGroupGet(board, static_cast<std::uint32_t>(group));
            }
            on = (latch >> (a % 8)) & 1;
        } else if (function == MODBUS_FC_READ_DISCRETE_INPUTS) {
            on = (StatusGet(board) & tools::kStatusDigitizerBusy) != 0;
        } else if (a == kCoilDacsEnabled) {
            on = state.dacsEnabled;
        } else if (a == kCoilWatchdogEnabled) {
            on = state.watchdogEnabled;
        }   // the actions (refresh, counter resets) read 0
        bits[a] = on;
    }
    return 0;
}

int Gateway::ReadRegisters(int board, int function, int address, int count) {
    const BoardState& state = boards_[board];
    if (function == MODBUS_FC_READ_HOLDING_REGISTERS) {
        for (int a = address; a < address + count; ++a)
            mapping_->tab_registers[a] = a == kHoldingCountersMode ? state.countersMode : state.dac[a];
        return 0;
    }
    for (int a = address; a < address + count; ++a) {
        std::int32_t value;
        if (a < kInputRegCounterFirst) {
            DigitizerChanSet(board, a - kInputRegChannelFirst);
            const auto reading = tools::ReadDigitizer(board);
            if (!reading) return MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE;   // the converter stayed busy
            value = *reading;
        } else if (a < kInputRegStatus) {
            value = CounterGet(board, a - kInputRegCounterFirst);
        } else if (a == kInputRegStatus) {
            value = StatusGet(board);
        } else {
            value = FaultFlagsGet(board);
        }
        mapping_->tab_input_registers[a] = static_cast<std::uint16_t>(value);
    }
    return 0;
}

// One byte per coil in `bits`, or the request's packed bits. A relay's group
// is read from the board first and written once with only the named relays
// changed: relays switched before the server started, or by another program
// since, stay as the board has them.
int Gateway::WriteCoils(int board, int address, int count, const std::uint8_t* bits, const std::uint8_t* packed) {
    BoardState& state = boards_[board];
    int group = -1, latch = 0;
    auto writeGroup = [&] {
        if (group >= 0) RelayGroupSet(board, static_cast<std::uint32_t>(group), latch);
        group = -1;
    };
    for (int i = 0; i < count; ++i) {
        const int a = address + i;
        const bool on = bits ? bits[i] != 0 : ((packed[i / 8] >> (i % 8)) & 1) != 0;
        if (a < ORVEL_RELAY_COUNT) {
            if (a / 8 != group) {
                writeGroup();
                group = a / 8;
                latch = RelayGroupGet(board, static_cast<std::uint32_t>(group)) & 0xFF;
                // A group that could not be read is not written: it would switch its other relays.
                if (FaultFlagsGet(board) & ORVEL_FAULT_PORT_ACCESS_FAILED) return MODBUS_EXCEPTION_GATEWAY_TARGET;
            }
            const int bit = 1 << (a % 8);
            latch = on ? latch | bit : latch & ~bit;
            continue;
        }
        writeGroup();
        if (a == kCoilDacsEnabled) {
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
    writeGroup();
    return 0;
}

int Gateway::WriteRegisters(int board, int address, int count, const std::uint8_t* words) {
    // Every value checked before any reaches the board: a refused request changes nothing.
    for (int i = 0; i < count; ++i)
        if (!RegisterValueFits(address + i, Word(words + 2 * i))) return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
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
    return 0;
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
