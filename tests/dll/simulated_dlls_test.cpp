// The simulated board for Windows programs, build/win32/sim/: an orvel.dll
// that is the product but for where its three kernel services come from,
// and orvel_simdriver.dll, which serves them and exports the functions of
// orvel_sim.h by plain name. Read from the files, beside the shipped DLL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "emu_error.h"
#include "export_list.h"
#include "orvel.h"
#include "pe_image.h"
#include "version_info.h"

namespace orvel::dlltest {
namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// kernel_binding.def: kernel32's decorated name (without the @n) -> the
// simulated driver's export that serves it.
std::map<std::string, std::string> KernelBinding() {
    std::map<std::string, std::string> binding;
    const std::string def = ReadText(ORVEL_SIM_SOURCE_DIR "/win32/kernel_binding.def");
    const std::regex line(R"((\w+)@\d+\s*==\s*(\w+))");
    for (std::sregex_iterator it(def.begin(), def.end(), line), end; it != end; ++it)
        binding[(*it)[1]] = (*it)[2];
    return binding;
}

// "dll!name" for every import, the DLL's name in lower case.
std::set<std::string> Imports(const orvel::emu::PeImage& image) {
    std::set<std::string> imports;
    for (const auto& imp : image.imports) imports.insert(Lower(imp.dll) + "!" + imp.name);
    return imports;
}

class SimulatedDlls : public testing::Test {
protected:
    void SetUp() override {
        try {
            shipped = orvel::emu::PeImage::FromFile(ORVEL_SHIPPED_DLL);
            library = orvel::emu::PeImage::FromFile(ORVEL_SIM_DLL_DIR "/orvel.dll");
            driver = orvel::emu::PeImage::FromFile(ORVEL_SIM_DLL_DIR "/orvel_simdriver.dll");
        } catch (const orvel::emu::LoadError& e) {
            FAIL() << e.what() << " (build the win32 preset first)";
        }
    }
    orvel::emu::PeImage shipped, library, driver;
};

TEST_F(SimulatedDlls, LibraryExportsTheNineteenAtTheirOrdinals) {
    EXPECT_EQ(library.exports.size(), std::size(orvel::kExports));
    for (const auto& e : orvel::kExports) {
        const orvel::emu::PeExport* found = library.FindExport(e.name);
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->ordinal, e.ordinal) << e.name;
    }
    EXPECT_EQ(Lower(library.exportDllName), "orvel.dll");
}

// Every import of the product, but CreateFileA, DeviceIoControl and
// CloseHandle come from orvel_simdriver.dll, which exports what is asked.
TEST_F(SimulatedDlls, LibraryImportsAsTheProductButTheKernelServicesFromTheSimulatedDriver) {
    const auto binding = KernelBinding();
    ASSERT_EQ(binding.size(), 3u);
    std::set<std::string> expected = Imports(shipped);
    for (const auto& [service, served] : binding) {
        EXPECT_EQ(expected.erase("kernel32.dll!" + service), 1u) << "the product does not import " << service;
        expected.insert("orvel_simdriver.dll!" + served);
        EXPECT_NE(driver.FindExport(served), nullptr) << served << " not exported by orvel_simdriver.dll";
    }
    EXPECT_EQ(Imports(library), expected);
}

// The same objects linked the same way: the code is as long as the
// product's (only the addresses of the import slots it calls through differ).
TEST_F(SimulatedDlls, LibraryCodeIsAsLongAsTheProducts) {
    const orvel::emu::PeSection* product = shipped.FindSection(".text");
    const orvel::emu::PeSection* simulated = library.FindSection(".text");
    ASSERT_TRUE(product && simulated);
    EXPECT_EQ(simulated->virtualSize, product->virtualSize);
}

// The functions of orvel_sim.h and the three services, by plain name, as
// C#, VB and Python's WinDLL find them.
TEST_F(SimulatedDlls, DriverExportsTheFunctionsOfItsHeaderByPlainName) {
    std::set<std::string> expected;
    const std::string header = ReadText(ORVEL_SIM_SOURCE_DIR "/sim_control.h");
    const std::regex function(R"(\b(orvel_sim_\w+)\s*\()");
    for (std::sregex_iterator it(header.begin(), header.end(), function), end; it != end; ++it)
        expected.insert((*it)[1]);
    ASSERT_GT(expected.size(), 10u) << "no functions found in sim_control.h";
    for (const auto& [service, served] : KernelBinding()) expected.insert(served);

    std::set<std::string> exported;
    for (const auto& e : driver.exports) exported.insert(e.name);
    EXPECT_EQ(exported, expected);
    EXPECT_EQ(Lower(driver.exportDllName), "orvel_simdriver.dll");
}

// A short list, which a Windows emulator must serve: the C runtime's
// start-up and the section, mutex and process functions of the shared state.
TEST_F(SimulatedDlls, DriverImportsOnlyFromSystemDlls) {
    for (const auto& imp : driver.imports) {
        const std::string dll = Lower(imp.dll);
        EXPECT_TRUE(dll == "kernel32.dll" || dll == "msvcrt.dll") << imp.Label();
    }
}

TEST_F(SimulatedDlls, VersionResourcesSayWhatEachFileIs) {
    const struct {
        const orvel::emu::PeImage& image;
        const char* description;
        const char* file;
    } kFiles[] = {
        {library, "orvel I/O board library (simulated board)", "orvel.dll"},
        {driver, "orvel simulated driver and board", "orvel_simdriver.dll"},
    };
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.file);
        VersionInfo info;
        try {
            info = ReadVersionInfo(f.image);
        } catch (const orvel::emu::LoadError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(info.signature, kFixedInfoSignature);
        EXPECT_EQ(info.fileType, kFileTypeDll);
        EXPECT_EQ(info.strings["FileDescription"], f.description);
        EXPECT_EQ(info.strings["OriginalFilename"], f.file);
        EXPECT_EQ(info.strings["FileVersion"], ORVEL_VERSION_STRING);
    }
}

}  // namespace
}  // namespace orvel::dlltest
