// The caller linked for Windows through each import library: a program whose
// import table names orvel.dll with the nineteen plain names, as the DLL
// beside it exports them. An import library that kept the decorated names
// (SetBaseAdrs@8) or bound by ordinal would make a program that Windows
// refuses to start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include "emu_error.h"
#include "export_list.h"
#include "pe_image.h"

namespace {

struct CallerProgram {
    const char* toolchain;
    const char* importLibrary;
    const char* path;
};

const CallerProgram kCallers[] = {
    {"MinGW", "liborvel.dll.a", ORVEL_MINGW_CALLER},
    {"ClangMsvc", "orvel.lib", ORVEL_CLANG_MSVC_CALLER},
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Failure messages name the program, not its bytes.
void PrintTo(const CallerProgram& caller, std::ostream* out) { *out << caller.toolchain; }

class CallerProgramTest : public testing::TestWithParam<CallerProgram> {};

TEST_P(CallerProgramTest, ImportsTheNineteenPlainNamesFromOrvelDll) {
    const CallerProgram& caller = GetParam();
    SCOPED_TRACE(std::string("linked through ") + caller.importLibrary + ": " + caller.path);
    orvel::emu::PeImage image;
    try {
        image = orvel::emu::PeImage::FromFile(caller.path, orvel::emu::PeKind::Exe);  // a 32-bit x86 program
    } catch (const orvel::emu::LoadError& e) {
        FAIL() << e.what();
    }

    std::multiset<std::string> fromOrvel;
    for (const auto& imp : image.imports) {
        if (Lower(imp.dll) != "orvel.dll") continue;
        EXPECT_FALSE(imp.name.empty()) << "imported by ordinal " << imp.ordinal;
        fromOrvel.insert(imp.name);
    }
    std::multiset<std::string> expected;
    for (const auto& e : orvel::kExports) expected.insert(e.name);
    EXPECT_EQ(fromOrvel, expected);

    // The consumer project copied the installed orvel.dll beside the program,
    // as Windows needs it: every import resolves there by name.
    const std::string path = caller.path;
    const std::string dllPath = path.substr(0, path.find_last_of('/') + 1) + "orvel.dll";
    orvel::emu::PeImage dll;
    try {
        dll = orvel::emu::PeImage::FromFile(dllPath);
    } catch (const orvel::emu::LoadError& e) {
        FAIL() << e.what();
    }
    for (const auto& name : fromOrvel) EXPECT_NE(dll.FindExport(name), nullptr) << name << " not exported by " << dllPath;
}

INSTANTIATE_TEST_SUITE_P(Sdk, CallerProgramTest, testing::ValuesIn(kCallers),
                         [](const testing::TestParamInfo<CallerProgram>& info) {
                             return std::string(info.param.toolchain);
                         });

// The program that acts as the world, linked through orvel::sim as well:
// it imports plain names from orvel_simdriver.dll, and the two DLLs of
// bin/sim beside it serve every one of its imports, the simulated orvel.dll
// taking its kernel services from orvel_simdriver.dll.
const CallerProgram kSimCallers[] = {
    {"MinGW", "liborvel_simdriver.dll.a", ORVEL_MINGW_SIM_CALLER},
    {"ClangMsvc", "orvel_simdriver.lib", ORVEL_CLANG_MSVC_SIM_CALLER},
};

class SimCallerProgramTest : public testing::TestWithParam<CallerProgram> {};

TEST_P(SimCallerProgramTest, ImportsPlainNamesThatTheSimulatedDllsBesideItExport) {
    const CallerProgram& caller = GetParam();
    SCOPED_TRACE(std::string("linked through ") + caller.importLibrary + ": " + caller.path);
    const std::string path = caller.path, dir = path.substr(0, path.find_last_of('/') + 1);
    std::map<std::string, orvel::emu::PeImage> beside;   // lower-case DLL name -> image
    orvel::emu::PeImage program;
    try {
        program = orvel::emu::PeImage::FromFile(path, orvel::emu::PeKind::Exe);
        for (const char* dll : {"orvel.dll", "orvel_simdriver.dll"}) beside[dll] = orvel::emu::PeImage::FromFile(dir + dll);
    } catch (const orvel::emu::LoadError& e) {
        FAIL() << e.what();
    }

    std::set<std::string> fromDriver;
    for (const auto& imp : program.imports) {
        auto dll = beside.find(Lower(imp.dll));
        if (dll == beside.end()) continue;   // the system's
        EXPECT_EQ(imp.name.find('@'), std::string::npos) << imp.Label();
        EXPECT_NE(dll->second.FindExport(imp.name), nullptr) << imp.Label() << " not exported beside the program";
        if (dll->first == "orvel_simdriver.dll") fromDriver.insert(imp.name);
    }
    EXPECT_TRUE(fromDriver.count("orvel_sim_relay_stick")) << "no import from orvel_simdriver.dll";

    std::set<std::string> libraryFromDriver;
    for (const auto& imp : beside["orvel.dll"].imports)
        if (Lower(imp.dll) == "orvel_simdriver.dll") libraryFromDriver.insert(imp.name);
    EXPECT_EQ(libraryFromDriver, (std::set<std::string>{"OrvelSimCloseHandle", "OrvelSimCreateFileA",
                                                        "OrvelSimDeviceIoControl"}))
        << "the orvel.dll beside the program is not the simulated one";
}

INSTANTIATE_TEST_SUITE_P(Sdk, SimCallerProgramTest, testing::ValuesIn(kSimCallers),
                         [](const testing::TestParamInfo<CallerProgram>& info) {
                             return std::string(info.param.toolchain);
                         });

}  // namespace
