/*
 * Parses numbers as a person types them and formats them back. ParseNumber reads decimal or 0x
 * hex. ParseInRange and ParseSeconds add range checks that throw a UsageError naming the argument,
 * and Hex prints values for those messages.
 */
#include "numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvel::tools {

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    int base = 10;
    // "0x" alone has only two characters, so it keeps base 10 and is then refused at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        // Past 64 bits the value sticks at UINT64_MAX, since this test stays true for every later
        // digit: "18446744073709551616" reads as UINT64_MAX.
        if (value > (UINT64_MAX - std::uint64_t(digit)) / std::uint64_t(base)) value = UINT64_MAX;
        else value = value * std::uint64_t(base) + std::uint64_t(digit);
    }
    return value;
}

std::string Hex(std::uint64_t value, int digits) {
    char buf[24];
    // The width pads only the digits after 0x. With digits 0 there is no padding, so 10 prints as
    // 0xA.
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return buf;
}

std::uint32_t ParseInRange(std::string_view what, std::string_view text, std::uint32_t lo,
                           std::uint32_t hi, Radix shown) {
    const std::string name(what), given(text);
    const auto value = ParseNumber(text);
    if (!value)
        throw UsageError(name + ": '" + given + "' is not a number (decimal, or hex with 0x)");
    if (*value < lo || *value > hi) {
        const std::string range = shown == Radix::Hex
                                      ? Hex(lo) + " to " + Hex(hi)
                                      : std::to_string(lo) + " to " + std::to_string(hi);
        throw UsageError(name + " " + given + " is out of range (" + range + ")");
    }
    // The cast keeps the value, which is at most hi.
    return std::uint32_t(*value);
}

double ParseSeconds(std::string_view what, std::string_view text, double lo, double hi) {
    const std::string name(what), given(text);
    char* end = nullptr;
    // An empty string skips strtod and leaves `end` null, which the || below never reads.
    const double value = given.empty() ? NAN : std::strtod(given.c_str(), &end);
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g seconds", lo, hi);
    // strtod accepts "nan" and "inf", and a trailing character leaves `end` short of the
    // terminator. NaN is refused here as not a number; infinity is refused below as out of range.
    if (given.empty() || *end != '\0' || std::isnan(value))
        throw UsageError(name + ": '" + given + "' is not a number of seconds (" + range + ")");
    if (!std::isfinite(value) || value < lo || value > hi)
        throw UsageError(name + " " + given + " is out of range (" + std::string(range) + ")");
    return value;
}

}  // namespace orvel::tools
