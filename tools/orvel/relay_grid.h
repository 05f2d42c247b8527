// The 48 relays as the demo shows them: one row per group, '#' closed, '.'
// open; the panel adds a cursor and mismatch marks.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "orvel.h"

namespace orvel::cli {

using RelayGroups = std::array<std::uint8_t, ORVEL_RELAY_GROUP_COUNT>;

RelayGroups RelayGroupsRead(std::int32_t board);   // six RelayGroupGet
std::uint64_t RelayPatternOf(const RelayGroups& groups);
std::string RelayGridHeader();
std::string RelayGridRow(std::uint32_t group, std::uint8_t value);   // without the line end

}  // namespace orvel::cli
