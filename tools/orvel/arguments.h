// The checks of the command line's arguments, as CLI11 validators over the
// tools' one number parser. A value that does not pass throws a UsageError
// whose message names the argument and what it takes ("relay 48 is out of
// range (0 to 47)"), and the parser lets it through: a message returned to
// CLI11 would get the argument's placeholder ("R: ") in front.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace orvel::cli {

// A transform: the text, decimal or 0x hex, becomes the number in decimal
// for the bound variable.
CLI::Validator Number(std::function<std::uint64_t(const std::string&)> parse);
// `what` names the argument: "relay", "sim stick: relay", "--count".
CLI::Validator InRange(std::string what, std::uint32_t lo, std::uint32_t hi);

// A check: one of `words`, kept as typed ("relay: 'maybe' is neither on nor off").
CLI::Validator OneOf(std::string what, std::vector<std::string> words);

// Help shows a positional argument by its placeholder alone ("R REQUIRED",
// not "R UINT REQUIRED"): its description says what it takes.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override;
};

// What to say of a command line the parser refused. A word where a command
// goes that names none is an unknown command, and one where a command's own
// word goes ("counter 1 reset") is named with the words it may be; anything
// else is the parser's message.
std::string RefusedLine(CLI::App& app, const CLI::ParseError& error);

// Whether the command line, or a command it names, was given --help: the
// parser checks the values first, and help still wins over one that is wrong.
bool HelpAsked(const CLI::App& app);

}  // namespace orvel::cli
