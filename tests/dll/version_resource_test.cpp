// The DLL's version resource, which Windows shows in the file's properties
// and installers compare: file and product version and the strings beside
// them, all from the version macros of orvel.h.
#include <cstdint>
#include <string>
#include <vector>

#include "dll_files.h"
#include "emu_error.h"
#include "orvel.h"
#include "version_info.h"

namespace orvel::dlltest {
namespace {

TEST_F(DllTest, VersionResourceCarriesTheHeadersVersion) {
    VersionInfo info;
    try {
        info = ReadVersionInfo(orvel::emu::PeImage::Parse(dll));
    } catch (const orvel::emu::LoadError& e) {
        FAIL() << e.what();
    }
    ASSERT_EQ(info.signature, kFixedInfoSignature);
    const std::uint32_t ms = ORVEL_VERSION_MAJOR << 16 | ORVEL_VERSION_MINOR, ls = ORVEL_VERSION_PATCH << 16;
    EXPECT_EQ(info.fileMS, ms);
    EXPECT_EQ(info.fileLS, ls);
    EXPECT_EQ(info.productMS, ms);
    EXPECT_EQ(info.productLS, ls);
    EXPECT_EQ(info.fileType, kFileTypeDll);
    EXPECT_EQ(info.fileOs, kFileOsNtWindows32);

    EXPECT_EQ(info.strings["FileVersion"], ORVEL_VERSION_STRING);
    EXPECT_EQ(info.strings["ProductVersion"], ORVEL_VERSION_STRING);
    EXPECT_NE(info.strings["FileDescription"].find("orvel"), std::string::npos) << info.strings["FileDescription"];
    EXPECT_EQ(info.strings["ProductName"], "orvel");
    EXPECT_EQ(info.strings["OriginalFilename"], "orvel.dll");

    // Windows picks the string table that the translation names: US English, Unicode.
    ASSERT_EQ(info.stringTables, std::vector<std::string>{"040904B0"});
    EXPECT_EQ(info.translations, std::vector<std::uint32_t>{0x04B00409});
}

}  // namespace
}  // namespace orvel::dlltest
