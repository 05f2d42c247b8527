/*
 * Formats a number as lowercase hexadecimal with a 0x prefix for error messages.
 */
#include "emu_error.h"

#include <cstdio>

namespace orvel::emu {

std::string Hex(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

}  // namespace orvel::emu
