// Numbers as a person types them on a command line or in orvel.ini:
// decimal, or hex with 0x. A number that is not one, or lies outside its
// range, is a usage error whose message names the argument and the range.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvel::tools {

// A command line or configuration the tool cannot act on (exit code 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "768", "0x300", "0X300"; nothing else (no sign, no spaces, no suffix).
// A number past 64 bits reads as UINT64_MAX, which no range holds: it is a
// number out of range, not something that is not a number.
std::optional<std::uint64_t> ParseNumber(std::string_view text);

// `what` names the argument in the message ("relay", "--board"). Decimal
// ranges are shown in decimal, hex ones in hex.
enum class Radix { Decimal, Hex };
std::uint32_t ParseInRange(std::string_view what, std::string_view text, std::uint32_t lo,
                           std::uint32_t hi, Radix shown = Radix::Decimal);

// Seconds as a time-out option gives them ("2", "0.5", "1e1"), from lo to hi;
// "nan", "inf" and anything not a number are refused with the range.
double ParseSeconds(std::string_view what, std::string_view text, double lo, double hi);

std::string Hex(std::uint64_t value, int digits = 0);   // "0x300", "0x0A" with digits 2

}  // namespace orvel::tools
