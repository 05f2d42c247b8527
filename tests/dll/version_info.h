// The version resource of a DLL, which Windows shows in the file's
// properties and installers compare: the fixed part and the strings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pe_image.h"

namespace orvel::dlltest {

constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFileTypeDll = 2;              // VFT_DLL
constexpr std::uint32_t kFileOsNtWindows32 = 0x40004;  // VOS_NT_WINDOWS32

// VS_VERSIONINFO: the fixed part and every "key" = "value" string of its
// string tables.
struct VersionInfo {
    std::uint32_t signature = 0, fileMS = 0, fileLS = 0, productMS = 0, productLS = 0, fileOs = 0, fileType = 0;
    std::map<std::string, std::string> strings;      // key -> value, from every string table
    std::vector<std::string> stringTables;           // their language-code page keys, "040904B0"
    std::vector<std::uint32_t> translations;         // VarFileInfo: language | code page << 16
};

// Throws orvel::emu::LoadError when the image has no well-formed version resource.
VersionInfo ReadVersionInfo(const orvel::emu::PeImage& image);

}  // namespace orvel::dlltest
