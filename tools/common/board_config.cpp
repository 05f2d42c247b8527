/*
 * Reads the tools' key = value configuration. Board lines become base ports checked against the
 * 16-bit port space, and other keys are kept as written under lower-cased names. LoadDefault picks
 * the file, Load parses it once, and BaseOf and Value answer lookups afterwards. ChooseBase ranks
 * a --base option over ORVEL_BASE over the file.
 */
#include "board_config.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvel::tools {
namespace {

// Also strips the CR that getline leaves on a line written with Windows line ends. The unsigned
// char cast keeps isspace defined for bytes above 0x7F.
std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string FileName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr std::size_t kConfigBytesMax = 64 * 1024;   // far more than sixteen board lines and comments

// Why `path` is not a file to read ("" when it is one, or is not there): a
// FIFO would block the open, a device such as /dev/zero never ends.
std::string NotARegularFile(const std::string& path) {
#ifdef _WIN32
    (void)path;   // opening a folder fails, and Windows has no FIFOs or endless devices in the file system
    return "";
#else
    // Checked before stat, which would report it as a device.
    if (path == "/dev/null") return "";   // the usual way to say "no configuration": reads empty
    struct stat info {};
    // A path stat cannot see is left for the open to report, so a missing optional file still
    // loads as empty.
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
    if (S_ISDIR(info.st_mode)) return "is a directory, not a file";
    if (S_ISFIFO(info.st_mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device, not a regular file";
    return "is not a regular file";
#endif
}

}  // namespace

std::uint32_t ParseBoard(std::string_view what, std::string_view text) {
    return ParseInRange(what, text, 0, ORVEL_BOARD_COUNT - 1);
}

std::uint32_t ParseBase(std::string_view what, std::string_view text) {
    const auto value = ParseNumber(text);
    // A number outside the range gets this fuller message. Text that is not a number falls through
    // to ParseInRange, which refuses it. The highest base keeps the board's last port within
    // 0xFFFF.
    if (value && (*value < kBaseLowest || *value > kBaseHighest))
        throw UsageError(std::string(what) + " " + std::string(text) + " does not fit (" +
                         Hex(kBaseLowest) + " to " + Hex(kBaseHighest) + ": a board takes " +
                         std::to_string(ORVEL_PORT_RANGE_LENGTH) +
                         " ports, below 0x100 is the PC's own)");
    return ParseInRange(what, text, kBaseLowest, kBaseHighest, Radix::Hex);
}

BoardConfig BoardConfig::Load(const std::string& path, bool required) {
    BoardConfig config;
    config.path_ = path;
    if (const std::string wrong = NotARegularFile(path); !wrong.empty())
        throw UsageError("configuration " + path + " " + wrong);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (required) throw UsageError("configuration " + path + " cannot be read");
        return config;
    }
    // Asking for one byte past the limit tells an oversized file from one of exactly 64 KiB in a
    // single read: 65537 bytes read means too large.
    std::string text(kConfigBytesMax + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kConfigBytesMax)
        throw UsageError("configuration " + path + " is larger than " + std::to_string(kConfigBytesMax / 1024) +
                         " KiB: not a configuration file");
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);   // the byte-order mark some editors write
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = FileName(path) + " line " + std::to_string(number);
        // A '#' or ';' anywhere ends the line's content, so neither character can appear in a
        // value.
        const auto comment = line.find_first_of("#;");
        const std::string text = Trim(std::string_view(line).substr(0, comment));
        if (text.empty()) continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            throw UsageError(path + " line " + std::to_string(number) +
                             ": expected 'key = value', as in 'board 0 = 0x300'");
        const std::string key = Lower(Trim(std::string_view(text).substr(0, equals)));
        const std::string value = Trim(std::string_view(text).substr(equals + 1));
        const std::string at = path + " line " + std::to_string(number) + ": ";
        // Only "board" followed by whitespace places a board; "Board 2" works too, since the key
        // is lower-cased. "boards" or "board2" are kept as ordinary keys.
        if (key.rfind("board", 0) == 0 && key.size() > 5 && std::isspace(static_cast<unsigned char>(key[5]))) {
            try {
                const std::uint32_t board = ParseBoard("board", Trim(key.substr(5)));
                const std::uint32_t base = ParseBase("base", value);
                // emplace leaves an existing entry alone and reports false, so a second line for
                // the same board is refused rather than replacing the first.
                if (!config.bases_.emplace(board, BaseChoice{base, where}).second)
                    throw UsageError("board " + std::to_string(board) + " is placed twice");
            } catch (const UsageError& e) {
                // Errors from the board and base parsers gain the full path and line number in
                // front.
                throw UsageError(at + e.what());
            }
        } else {
            // A repeated ordinary key keeps its last value.
            config.values_[key] = value;
        }
    }
    return config;
}

BoardConfig BoardConfig::LoadDefault() {
    // An empty ORVEL_CONFIG counts as unset; a named file must exist.
    if (const char* named = std::getenv("ORVEL_CONFIG"); named && *named) return Load(named, true);
    const std::string dir = ProgramDir();
    // With no known program folder, orvel.ini is looked for relative to the current directory.
    return Load(dir.empty() ? std::string("orvel.ini") : dir + "/orvel.ini", false);
}

std::optional<BaseChoice> BoardConfig::BaseOf(std::uint32_t board) const {
    const auto it = bases_.find(board);
    if (it == bases_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> BoardConfig::Value(std::string_view key) const {
    // Lower-casing here matches the lower-cased keys stored by Load.
    const auto it = values_.find(Lower(std::string(key)));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<BaseChoice> ChooseBase(std::uint32_t board, const std::optional<std::string>& option,
                                     const BoardConfig& config) {
    // A given option is parsed even when empty, so --base '' is a UsageError, while an empty
    // ORVEL_BASE is skipped.
    if (option) return BaseChoice{ParseBase("--base", *option), "--base"};
    if (const char* env = std::getenv("ORVEL_BASE"); env && *env)
        return BaseChoice{ParseBase("ORVEL_BASE", env), "ORVEL_BASE"};
    // Nothing when the file places no such board; NoBaseMessage words that case.
    return config.BaseOf(board);
}

std::string NoBaseMessage(std::uint32_t board, const BoardConfig& config) {
    const std::string n = std::to_string(board);
    return "board " + n + " has no base address: give --base 0x300, set ORVEL_BASE=0x300, or put 'board " +
           n + " = 0x300' in " + config.Path() +
           " (an unplaced board would reach ports 0 to 18, which belong to other hardware)";
}

}  // namespace orvel::tools
