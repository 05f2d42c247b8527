// A simulated I/O board: what sits behind the 32 ports the application
// claims. It answers port reads and writes the way the board's register
// window does, and lets a test or a demo act as the world around it: make a
// relay stick, feed the digitizer's input channels, advance the counters,
// slow the converter down, and ask whether the watchdog would have fired.
//
// The board's own view of its ports is written out here on purpose, apart
// from the library's register map, so that a wrong offset in the library
// shows up as a wrong answer instead of being agreed with.
#pragma once

#include <array>
#include <cstdint>

namespace orvel::sim {

class SimBoard {
public:
    static constexpr std::uint32_t kPortCount = 32;
    static constexpr int kDefaultWatchdogLimit = 1000;

    // What the board's ports do. `offset` is from the board's base.
    std::uint8_t Read(std::uint32_t offset);
    void Write(std::uint32_t offset, std::uint8_t byte);

    // --- the world around the board -----------------------------------
    // A stuck relay keeps `closed` whatever is written to its group; its
    // read-back shows that, the library's output shadow does not.
    void RelayStick(unsigned relay, bool closed);
    void RelayUnstick(unsigned relay);
    // Digitizer input channels 4..7 (0..3 are the analog outputs looped back).
    void InputSet(unsigned channel, std::uint16_t value);
    // Counts arriving at a counter; it wraps at 65536 as a 16-bit counter does.
    void CounterAdvance(unsigned counter, std::uint32_t counts);
    // Status reads that report the converter busy after each start.
    void BusyReadsSet(unsigned reads);
    // Port accesses the enabled watchdog tolerates without a refresh.
    void WatchdogLimitSet(unsigned accesses);

    // --- what the board holds -----------------------------------------
    std::uint8_t RelayGroup(unsigned group) const;      // what the contacts do
    std::uint16_t DacOutput(unsigned output) const;     // the output's data latch
    bool DacsEnabled() const { return (enables_ & kEnableDacs) != 0; }
    bool WatchdogEnabled() const { return (enables_ & kEnableWatchdog) != 0; }
    // Sticky: the enabled watchdog went more than its limit of accesses
    // without a refresh. Cleared when the watchdog is enabled afresh.
    bool WatchdogExpired() const { return watchdogExpired_; }
    unsigned DigitizerChannel() const { return channel_; }
    unsigned CountersMode() const { return countersMode_; }
    std::uint16_t Counter(unsigned counter) const { return counters_[counter & 3]; }

private:
    static constexpr std::uint8_t kEnableWatchdog = 0x01;
    static constexpr std::uint8_t kEnableDacs = 0x02;

    int RelayGroupAt(std::uint32_t offset) const;   // -1 if not a relay port
    void Access(bool refresh);
    std::uint16_t Sample() const;

    std::array<std::uint8_t, 6> relayLatch_{};
    std::array<std::uint8_t, 6> stuckMask_{};
    std::array<std::uint8_t, 6> stuckClosed_{};
    std::array<std::uint8_t, 8> dacData_{};          // 4 outputs, low byte then high byte
    std::array<std::uint16_t, 4> inputs_{};          // channels 4..7
    std::array<std::uint16_t, 4> counters_{};
    std::uint16_t counterLatch_ = 0;                 // the selected counter, as last selected
    unsigned selectedCounter_ = 0;
    unsigned countersMode_ = 0;
    unsigned channel_ = 0;
    std::uint8_t enables_ = 0;
    std::uint16_t result_ = 0;
    unsigned busyReads_ = 0;                         // per conversion
    unsigned busyLeft_ = 0;
    unsigned watchdogLimit_ = kDefaultWatchdogLimit;
    unsigned sinceRefresh_ = 0;
    bool watchdogExpired_ = false;
};

}  // namespace orvel::sim
