/*
 * Reads each relay group into a byte array, packs the array into one pattern with group g in bits
 * 8g to 8g+7, and draws each group as a row of eight marks, '#' for a set bit.
 */
#include "relay_grid.h"

#include "report.h"

namespace orvel::cli {

RelayGroups RelayGroupsRead(std::int32_t board) {
    RelayGroups groups{};
    for (std::uint32_t g = 0; g < groups.size(); ++g) groups[g] = std::uint8_t(RelayGroupGet(board, g));
    return groups;
}

std::uint64_t RelayPatternOf(const RelayGroups& groups) {
    std::uint64_t pattern = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) pattern |= std::uint64_t(groups[g]) << (8 * g);
    return pattern;
}

std::string RelayGridHeader() { return "          relay  0 1 2 3 4 5 6 7"; }

std::string RelayGridRow(std::uint32_t group, std::uint8_t value) {
    std::string row = Format("  group %u  %2u..  ", group, group * 8);
    // Bit 0 is printed first, so relay g*8 stands under the header's 0.
    for (int bit = 0; bit < 8; ++bit) row += (value >> bit) & 1 ? "# " : ". ";
    return row + Format("  0x%02X", value);
}

}  // namespace orvel::cli
