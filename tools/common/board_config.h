// Where each board sits: its base port, from --base, from ORVEL_BASE, or from
// the configuration file orvel.ini (beside the program, or the file named by
// ORVEL_CONFIG):
//
//   # boards of the test rig
//   board 0 = 0x300
//   board 1 = 0x320
//
// One `key = value` per line; '#' or ';' starts a comment. `board N` keys
// place boards; other keys are kept for the programs that read them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "numbers.h"
#include "orvel.h"

namespace orvel::tools {

// A board takes ORVEL_PORT_RANGE_LENGTH ports in the 16-bit port space;
// ports below 0x100 belong to the PC's own devices.
constexpr std::uint32_t kBaseLowest = 0x100;
constexpr std::uint32_t kBaseHighest = 0x10000 - ORVEL_PORT_RANGE_LENGTH;

std::uint32_t ParseBoard(std::string_view what, std::string_view text);   // 0..15
std::uint32_t ParseBase(std::string_view what, std::string_view text);    // kBaseLowest..kBaseHighest

// A base and where it came from ("--base", "ORVEL_BASE", "orvel.ini line 3").
struct BaseChoice {
    std::uint32_t base = 0;
    std::string origin;
};

class BoardConfig {
public:
    // A file that is not there is an empty configuration unless `required`;
    // only a regular file of at most 64 KiB is read (a UTF-8 byte-order mark
    // is skipped), anything else under the name is a UsageError;
    // a line that cannot be read is a UsageError naming the file and line.
    static BoardConfig Load(const std::string& path, bool required);
    // ORVEL_CONFIG if set (then it must exist), else orvel.ini beside the program.
    static BoardConfig LoadDefault();

    const std::string& Path() const { return path_; }
    std::optional<BaseChoice> BaseOf(std::uint32_t board) const;
    // Any other key, as written (keys are compared without case).
    std::optional<std::string> Value(std::string_view key) const;

private:
    std::string path_;
    std::map<std::uint32_t, BaseChoice> bases_;
    std::map<std::string, std::string> values_;
};

// The option first, then ORVEL_BASE, then the configuration.
std::optional<BaseChoice> ChooseBase(std::uint32_t board, const std::optional<std::string>& option,
                                     const BoardConfig& config);

// What to tell a person whose board has no base.
std::string NoBaseMessage(std::uint32_t board, const BoardConfig& config);

// The folder the running program was loaded from ("" if unknown).
std::string ProgramDir();

}  // namespace orvel::tools
