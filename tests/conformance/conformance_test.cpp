// Runs every conformance case against the host build and, where the
// emulator is built, against the shipped DLL by name and by ordinal.
#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <memory>

#include "case_runner.h"
#include "host_library.h"
#ifdef ORVEL_HAVE_EMULATOR
#include "dll_path.h"
#include "emulated_library.h"
#endif

namespace orvel::conformance {
namespace {

const std::vector<Case>& AllCases() {
    // Read once on first use and shared by every parameter; a malformed case file throws from
    // here.
    static const std::vector<Case> cases = ReadCaseFolder(ORVEL_CASES_DIR);
    return cases;
}

struct Param {
    std::string backend;
    std::size_t index;
};

// gtest prints a parameter with this, so a failing case shows its backend, file and line.
void PrintTo(const Param& p, std::ostream* os) {
    *os << p.backend << " " << AllCases()[p.index].file << ":" << AllCases()[p.index].line;
}

std::vector<Param> Params(const std::string& backend) {
    std::vector<Param> params;
    for (std::size_t i = 0; i < AllCases().size(); ++i) params.push_back({backend, i});
    return params;
}

std::string TestName(const testing::TestParamInfo<Param>& info) {
    const Case& c = AllCases()[info.param.index];
    // "10-load-unload.case" + "unload closes" -> "10_load_unload_unload_closes_7"
    std::string name;
    for (char ch : c.file.substr(0, c.file.find('.')) + " " + c.name + " " + std::to_string(info.param.index)) {
        const bool keep = std::isalnum(static_cast<unsigned char>(ch));
        // A run of other characters collapses to one underscore, and none is put at the start; the
        // appended index keeps names unique when two cases share file and name.
        if (keep || (!name.empty() && name.back() != '_')) name += keep ? ch : '_';
    }
    return name;
}

// The DLL these tests run: --dll=PATH, ORVEL_DLL, or the build tree's.
std::string dllPath;

std::unique_ptr<Library> MakeLibrary(const std::string& backend) {
    // The host build runs directly; the other backends run the DLL at dllPath inside the emulator.
    if (backend == "host") return std::make_unique<HostLibrary>(ORVEL_HOST_LIBRARY);
#ifdef ORVEL_HAVE_EMULATOR
    if (!orvel::emu::DllExists(dllPath)) throw std::runtime_error(orvel::emu::MissingDllMessage(dllPath));
    // The flag makes "dll-by-ordinal" call exports by ordinal, while "dll" calls them by name.
    return std::make_unique<EmulatedLibrary>(dllPath, backend == "dll-by-ordinal");
#else
    // Without the emulator only the Host suite is instantiated; a null library would still be
    // stopped by ASSERT_TRUE.
    return nullptr;
#endif
}

class Conformance : public testing::TestWithParam<Param> {};

TEST_P(Conformance, MatchesTable) {
    const Case& c = AllCases()[GetParam().index];
    std::unique_ptr<Library> library;
    try {
        library = MakeLibrary(GetParam().backend);
    } catch (const std::exception& e) {
        // FAIL returns from the test, so a missing DLL fails each case with its message instead of
        // ending the run.
        FAIL() << e.what();
    }
    ASSERT_TRUE(library);
    const std::string report = RunCase(c, *library);
    EXPECT_TRUE(report.empty()) << "case '" << c.name << "' (" << c.file << ":" << c.line << ") on "
                                << library->Name() << ":\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Host, Conformance, testing::ValuesIn(Params("host")), TestName);
#ifdef ORVEL_HAVE_EMULATOR
INSTANTIATE_TEST_SUITE_P(Dll, Conformance, testing::ValuesIn(Params("dll")), TestName);
INSTANTIATE_TEST_SUITE_P(DllByOrdinal, Conformance, testing::ValuesIn(Params("dll-by-ordinal")), TestName);
#endif

}  // namespace
}  // namespace orvel::conformance

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
#ifdef ORVEL_HAVE_EMULATOR
    // InitGoogleTest has already removed the flags it recognises from argv, so DllPath sees the
    // rest, such as --dll.
    orvel::conformance::dllPath = orvel::emu::DllPath(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
