#include "sim_board.h"

namespace orvel::sim {
namespace {

// The board's ports, as its hardware decodes them.
constexpr std::uint32_t kDacLast = 7;           // 0..7: analog output data, low then high byte
constexpr std::uint32_t kStatus = 11;           // read: status; bit 1 while converting
constexpr std::uint32_t kControl = 12;          // write: enables (bit 3 set) or channel
constexpr std::uint32_t kConvert = 13;          // write 0: start; read 12/13: result
constexpr std::uint32_t kCounterControl = 14;   // write: mode / reset / select
constexpr std::uint32_t kCounterHigh = 15;      // write 0: watchdog refresh
constexpr std::uint32_t kRelayPorts[6] = {8, 9, 10, 16, 17, 18};

constexpr std::uint8_t kStatusBusy = 0x02;
constexpr std::uint8_t kControlEnables = 0x08;
constexpr std::uint8_t kCounterMode = 0x08;
constexpr std::uint8_t kCounterReset = 0x04;
constexpr std::uint8_t kEmptyBus = 0xFF;        // what a port nothing drives reads as

}  // namespace

int SimBoard::RelayGroupAt(std::uint32_t offset) const {
    for (int g = 0; g < 6; ++g)
        if (kRelayPorts[g] == offset) return g;
    return -1;
}

std::uint8_t SimBoard::Read(std::uint32_t offset) {
    Access(false);
    if (offset <= kDacLast) return dacData_[offset];
    if (int g = RelayGroupAt(offset); g >= 0) return RelayGroup(unsigned(g));
    switch (offset) {
    case kStatus:
        if (busyLeft_ == 0) return 0;
        --busyLeft_;
        return kStatusBusy;
    case kControl: return std::uint8_t(result_);
    case kConvert: return std::uint8_t(result_ >> 8);
    case kCounterControl: return std::uint8_t(counterLatch_);
    case kCounterHigh: return std::uint8_t(counterLatch_ >> 8);
    default: return kEmptyBus;
    }
}

void SimBoard::Write(std::uint32_t offset, std::uint8_t byte) {
    Access(offset == kCounterHigh && byte == 0);
    if (offset <= kDacLast) {
        dacData_[offset] = byte;
        return;
    }
    if (int g = RelayGroupAt(offset); g >= 0) {
        relayLatch_[g] = byte;
        return;
    }
    switch (offset) {
    case kControl:
        if (byte & kControlEnables) {
            const bool watchdogStarts = (byte & kEnableWatchdog) && !WatchdogEnabled();
            enables_ = byte & (kEnableWatchdog | kEnableDacs);
            if (watchdogStarts) {
                sinceRefresh_ = 0;
                watchdogExpired_ = false;
            }
        } else {
            channel_ = byte & 7;
        }
        break;
    case kConvert:
        if (byte == 0) {
            result_ = Sample();
            busyLeft_ = busyReads_;
        }
        break;
    case kCounterControl:
        if (byte & kCounterMode) {
            countersMode_ = byte & 7;
        } else if (byte & kCounterReset) {
            counters_[byte & 3] = 0;
        } else {
            // Selecting latches the count, so its two bytes belong together.
            selectedCounter_ = byte & 3;
            counterLatch_ = counters_[selectedCounter_];
        }
        break;
    default:
        break;   // the status port's reset write and the unused ports
    }
}

// Every access the enabled watchdog sees without a refresh brings it closer
// to firing; a board on a real bus would then drop its outputs, the
// simulation only remembers that it would have.
void SimBoard::Access(bool refresh) {
    if (refresh) {
        sinceRefresh_ = 0;
        return;
    }
    if (WatchdogEnabled() && ++sinceRefresh_ > watchdogLimit_) watchdogExpired_ = true;
}

std::uint16_t SimBoard::Sample() const {
    if (channel_ < 4) return DacOutput(channel_);
    return inputs_[channel_ - 4];
}

std::uint8_t SimBoard::RelayGroup(unsigned group) const {
    if (group >= 6) return 0;
    return std::uint8_t((relayLatch_[group] & ~stuckMask_[group]) |
                        (stuckClosed_[group] & stuckMask_[group]));
}

std::uint16_t SimBoard::DacOutput(unsigned output) const {
    output &= 3;
    return std::uint16_t(dacData_[2 * output] | dacData_[2 * output + 1] << 8);
}

void SimBoard::RelayStick(unsigned relay, bool closed) {
    if (relay >= 48) return;
    const std::uint8_t bit = std::uint8_t(1u << (relay % 8));
    stuckMask_[relay / 8] |= bit;
    if (closed)
        stuckClosed_[relay / 8] |= bit;
    else
        stuckClosed_[relay / 8] &= std::uint8_t(~bit);
}

void SimBoard::RelayUnstick(unsigned relay) {
    if (relay >= 48) return;
    stuckMask_[relay / 8] &= std::uint8_t(~(1u << (relay % 8)));
}

void SimBoard::InputSet(unsigned channel, std::uint16_t value) {
    if (channel >= 4 && channel < 8) inputs_[channel - 4] = value;
}

void SimBoard::CounterAdvance(unsigned counter, std::uint32_t counts) {
    counters_[counter & 3] = std::uint16_t(counters_[counter & 3] + counts);
}

void SimBoard::BusyReadsSet(unsigned reads) { busyReads_ = reads; }
void SimBoard::WatchdogLimitSet(unsigned accesses) { watchdogLimit_ = accesses; }

}  // namespace orvel::sim
