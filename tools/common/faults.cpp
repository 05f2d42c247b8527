/*
 * Names fault flags: known bits in table order, then every other set bit by its hex value, lowest
 * first. FaultText joins the names.
 */
#include "faults.h"

#include "numbers.h"

namespace orvel::tools {

std::vector<std::string> FaultNames(std::int32_t flags) {
    static const struct {
        std::int32_t bit;
        const char* name;
    } kNamed[] = {
        {ORVEL_FAULT_RANGE_NOT_REGISTERED, "ports not claimed"},
        {ORVEL_FAULT_DRIVER_NOT_OPEN, "driver not open"},
        {ORVEL_FAULT_PORT_ACCESS_FAILED, "port access failed"},
    };
    std::vector<std::string> names;
    // Unsigned, so the bit loop reaches bit 31 and ends when the bit shifts out to 0. A named bit
    // plus 0x08 gives that bit's name, then "bit 0x08".
    std::uint32_t unnamed = std::uint32_t(flags);
    for (const auto& named : kNamed) {
        if (flags & named.bit) names.push_back(named.name);
        unnamed &= ~std::uint32_t(named.bit);
    }
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1)
        if (unnamed & bit) names.push_back("bit " + Hex(bit, 2));
    return names;
}

std::string FaultText(std::int32_t flags) {
    std::string text;
    for (const auto& name : FaultNames(flags)) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

}  // namespace orvel::tools
