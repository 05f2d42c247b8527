// The Modbus map of a board: which coil, input or register stands for what.
// One statement of the map: the gateway serves it and docs/modbus.md shows it.
#pragma once

#include <cstdint>

namespace orvel::modbus {

// Unit ids 1..16 address boards 0..15: one not served answers exception
// 0x0A, a served board the library cannot reach (a fault flag set) 0x0B.
constexpr int kFirstUnit = 1;
constexpr int kBoardSlots = 16;

// Coils (read/write bits).
constexpr int kCoilRelayFirst = 0;          // 0..47: relays, read back; a write changes only its relays
constexpr int kCoilDacsEnabled = 48;
constexpr int kCoilWatchdogEnabled = 49;
constexpr int kCoilWatchdogRefresh = 50;    // write 1 to refresh; reads 0
constexpr int kCoilCounterResetFirst = 51;  // 51..54: write 1 to reset counter 0..3; read 0
constexpr int kCoilCount = 55;

// Discrete inputs (read-only bits).
constexpr int kInputRelayFirst = 0;         // 0..47: relays read back from the board
constexpr int kInputDigitizerBusy = 48;
constexpr int kInputCount = 49;

// Holding registers (read/write words).
constexpr int kHoldingDacFirst = 0;         // 0..3: analog outputs, as last written here
constexpr int kHoldingCountersMode = 4;     // 3-bit mode, as last written here
constexpr int kHoldingCount = 5;
constexpr std::uint16_t kCountersModeMax = 7;

// Input registers (read-only words).
constexpr int kInputRegChannelFirst = 0;    // 0..7: digitizer channels, converted on read (0x04: converter busy)
constexpr int kInputRegCounterFirst = 8;    // 8..11: counters 0..3
constexpr int kInputRegStatus = 12;
constexpr int kInputRegFaults = 13;
constexpr int kInputRegCount = 14;

}  // namespace orvel::modbus
