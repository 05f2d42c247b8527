// The linkers' lists of the exports, api/orvel.def (Windows: decorated name,
// ordinal) and api/orvel.map (ELF: plain names), say what the export list
// says: the same nineteen names, each at its ordinal, each decorated with the
// bytes of arguments its callee removes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "export_list.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> Matches(const std::string& text, const std::regex& row) {
    std::set<std::string> found;
    for (std::sregex_iterator m(text.begin(), text.end(), row), end; m != end; ++m) found.insert(m->str(1));
    return found;
}

TEST(LinkerLists, DefFileNumbersAndDecoratesEveryExport) {
    // "    DacOutputSet@12         @5"
    const std::set<std::string> rows =
        Matches(ReadFile(ORVEL_API_DIR "/orvel.def"), std::regex(R"(\n\s*(\w+@\d+\s+@\d+)\s*(?=\n|$))"));
    std::set<std::string> expected;
    for (const auto& e : orvel::kExports)
        expected.insert(std::string(e.name) + "@" + std::to_string(4 * e.argCount) + " @" + std::to_string(e.ordinal));
    std::set<std::string> normalized;
    for (const auto& r : rows) normalized.insert(std::regex_replace(r, std::regex(R"(\s+)"), " "));
    EXPECT_EQ(normalized, expected);
}

TEST(LinkerLists, VersionScriptMakesExactlyTheExportsGlobal) {
    const std::string map = ReadFile(ORVEL_API_DIR "/orvel.map");
    const auto global = map.find("global:");
    const auto local = map.find("local:");
    ASSERT_NE(global, std::string::npos);
    ASSERT_NE(local, std::string::npos);
    const std::string names = map.substr(global + 7, local - global - 7);
    std::set<std::string> expected;
    for (const auto& e : orvel::kExports) expected.insert(e.name);
    EXPECT_EQ(Matches(names, std::regex(R"((\w+)\s*;)")), expected);
    EXPECT_NE(map.find("*;", local), std::string::npos) << "everything else stays local";
}

}  // namespace
