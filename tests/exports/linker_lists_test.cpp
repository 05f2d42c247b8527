// The linkers' lists of the exports that the build writes from the export list
// by reading it with the preprocessor, orvel.def (Windows: decorated name,
// ordinal) and orvel.map (ELF: plain names), say what the compiler reads in
// it: the same nineteen names, each at its ordinal, each decorated with the
// bytes of arguments its callee removes, for orvel.dll. And the simulated
// driver's .def rows say the same of the functions of its control list.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include "export_list.h"
#include "sim_control.h"
#include "sim_control_list.h"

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
    const std::string def = ReadFile(ORVEL_EXPORT_DEF);
    EXPECT_TRUE(std::regex_search(def, std::regex(R"((^|\n)LIBRARY orvel\.dll\n)"))) << def;
    // "    DacOutputSet@12         @5"
    const std::set<std::string> rows = Matches(def, std::regex(R"(\n\s*(\w+@\d+\s+@\d+)\s*(?=\n|$))"));
    std::set<std::string> expected;
    for (const auto& e : orvel::kExports)
        expected.insert(std::string(e.name) + "@" + std::to_string(4 * e.argCount) + " @" + std::to_string(e.ordinal));
    std::set<std::string> normalized;
    for (const auto& r : rows) normalized.insert(std::regex_replace(r, std::regex(R"(\s+)"), " "));
    EXPECT_EQ(normalized, expected);
}

TEST(LinkerLists, VersionScriptMakesExactlyTheExportsGlobal) {
    const std::string map = ReadFile(ORVEL_EXPORT_MAP);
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

// Bytes a 32-bit stdcall callee removes for these arguments: pointers are 4.
template <typename... Args>
constexpr int StackBytes() {
    return (0 + ... + int(std::is_pointer_v<Args> ? 4 : sizeof(Args)));
}
template <typename R, typename... Args>
constexpr int StackBytesOf(R (*)(Args...)) {
    return StackBytes<Args...>();
}

TEST(LinkerLists, SimulatedDriverDefDecoratesEveryControlFunction) {
    const std::string def = ReadFile(ORVEL_SIM_CONTROL_DEF);
    EXPECT_TRUE(std::regex_search(def, std::regex(R"((^|\n)LIBRARY orvel_simdriver\.dll\n)"))) << def;
    std::set<std::string> expected;
#define ORVEL_SIM_DEF_ROW(result, name, params) \
    expected.insert(std::string(#name "@") + std::to_string(StackBytesOf(&name)));
    ORVEL_SIM_CONTROL_LIST(ORVEL_SIM_DEF_ROW)
#undef ORVEL_SIM_DEF_ROW
    EXPECT_EQ(Matches(def, std::regex(R"(\n\s*(orvel_sim_\w+@\d+)\s*(?=\n|$))")), expected);
}

// The x64 DLLs' lists: the same rows, the names plain (x64 decorates
// nothing), the exports still at their ordinals.
TEST(LinkerLists, X64DefFileNumbersEveryExportUndecorated) {
    const std::string def = ReadFile(ORVEL_EXPORT_X64_DEF);
    EXPECT_TRUE(std::regex_search(def, std::regex(R"((^|\n)LIBRARY orvel\.dll\n)"))) << def;
    std::set<std::string> expected;
    for (const auto& e : orvel::kExports) expected.insert(std::string(e.name) + " @" + std::to_string(e.ordinal));
    EXPECT_EQ(Matches(def, std::regex(R"(\n\s*(\w+ @\d+)\s*(?=\n|$))")), expected);
}

TEST(LinkerLists, X64SimulatedDriverDefNamesEveryFunctionUndecorated) {
    const std::string def = ReadFile(ORVEL_SIM_CONTROL_X64_DEF);
    EXPECT_TRUE(std::regex_search(def, std::regex(R"((^|\n)LIBRARY orvel_simdriver\.dll\n)"))) << def;
    std::set<std::string> expected;
#define ORVEL_SIM_DEF_ROW(result, name, params) expected.insert(#name);
    ORVEL_SIM_CONTROL_LIST(ORVEL_SIM_DEF_ROW)
#undef ORVEL_SIM_DEF_ROW
    expected.insert("ExtraExport");  // given as ExtraExport@8: plain too
    EXPECT_EQ(Matches(def, std::regex(R"(\n[ \t]+(\w+)[ \t]*(?=\n|$))")), expected);
}

}  // namespace
