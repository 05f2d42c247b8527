// orvel.dll as it ships: small, stripped, and pointing a debugger at its
// symbols in orvel.dll.debug beside it, by name and checksum. (That it needs
// only system DLLs is checked with the rest of its structure.)
#include <algorithm>

#include "dll_files.h"
#include "export_list.h"
#include "pe_image.h"

namespace orvel::dlltest {
namespace {

constexpr std::size_t kShippedSizeLimit = 20 * 1024;
constexpr char kDebugFileName[] = "orvel.dll.debug";

// CRC-32 as a debug link carries it (the one of zip and PNG).
std::uint32_t Crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The .gnu_debuglink section: the debug file's name, NUL-padded to four
// bytes, then the CRC-32 of that file.
struct DebugLink {
    std::string file;
    std::uint32_t crc = 0;
};

bool ReadDebugLink(const orvel::emu::PeImage& image, DebugLink& link) {
    const orvel::emu::PeSection* section = image.FindSection(".gnu_debuglink");
    if (!section) return false;
    const Bytes bytes = image.SectionBytes(*section);
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    if (end == bytes.end()) return false;
    link.file.assign(bytes.begin(), end);
    const std::size_t crcAt = (link.file.size() + 1 + 3) & ~std::size_t(3);
    if (crcAt + 4 > bytes.size()) return false;
    link.crc = bytes[crcAt] | bytes[crcAt + 1] << 8 | bytes[crcAt + 2] << 16 | std::uint32_t(bytes[crcAt + 3]) << 24;
    return true;
}

TEST_F(DllTest, FitsIn20KiB) {
    EXPECT_LE(dll.size(), kShippedSizeLimit) << DllPath() << " is " << dll.size() << " bytes";
}

TEST_F(DllTest, IsStrippedOfSymbolsAndDebugSections) {
    const orvel::emu::PeImage image = orvel::emu::PeImage::Parse(dll);
    EXPECT_EQ(image.symbolCount, 0u) << "the DLL carries a symbol table";
    for (const auto& s : image.sections) EXPECT_FALSE(s.name.rfind(".debug", 0) == 0) << "debug section " << s.name;
}

TEST_F(DllTest, DebugLinkNamesTheDebugFileBesideItWithItsChecksum) {
    DebugLink link;
    ASSERT_TRUE(ReadDebugLink(orvel::emu::PeImage::Parse(dll), link)) << "no readable .gnu_debuglink section";
    EXPECT_EQ(link.file, kDebugFileName);
    ORVEL_SKIP_UNLESS_BESIDE_DLL(BesideDll(link.file), "debug file");
    const Bytes debug = ReadFile(BesideDll(link.file));
    ASSERT_FALSE(debug.empty()) << "no debug file at " << BesideDll(link.file);
    EXPECT_EQ(Crc32(debug), link.crc) << BesideDll(link.file) << " is not the one this DLL was built with";
}

TEST_F(DllTest, DebugFileHoldsTheLineTablesAndTheExportsSymbols) {
    ORVEL_SKIP_UNLESS_BESIDE_DLL(BesideDll(kDebugFileName), "debug file");
    const Bytes debug = ReadFile(BesideDll(kDebugFileName));
    ASSERT_FALSE(debug.empty()) << "no debug file at " << BesideDll(kDebugFileName);
    // Long section names come from the string table.
    const orvel::emu::PeImage image = orvel::emu::PeImage::Parse(debug, orvel::emu::PeKind::DllDebugFile);
    EXPECT_NE(image.symbolCount, 0u);
    for (const char* name : {".debug_info", ".debug_line", ".debug_abbrev"})
        EXPECT_NE(image.FindSection(name), nullptr) << "no section " << name;
    // Each export under the name its compiler gave it: SetBaseAdrs@8.
    for (const auto& e : orvel::kExports) {
        const std::string symbol = std::string(e.name) + "@" + std::to_string(4 * e.argCount);
        EXPECT_FALSE(FindAll(debug, Bytes(symbol.begin(), symbol.end())).empty()) << "no symbol " << symbol;
    }
}

// The check above would miss a stale debug file if the checksum missed a
// change: one flipped byte anywhere must change it.
TEST_F(DllTest, DebugLinkChecksumChangesWithAnyByteOfTheDebugFile) {
    EXPECT_EQ(Crc32(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
    ORVEL_SKIP_UNLESS_BESIDE_DLL(BesideDll(kDebugFileName), "debug file");
    Bytes debug = ReadFile(BesideDll(kDebugFileName));
    ASSERT_FALSE(debug.empty());
    const std::uint32_t intact = Crc32(debug);
    for (std::size_t at : {std::size_t(0), debug.size() / 2, debug.size() - 1}) {
        Bytes damaged = debug;
        damaged[at] ^= 0x01;
        EXPECT_NE(Crc32(damaged), intact) << "byte " << at;
    }
}

}  // namespace
}  // namespace orvel::dlltest
