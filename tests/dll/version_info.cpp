/*
 * Reads a PE image's version resource into a VersionInfo. FindResource locates the resource, and
 * ForEachVersionBlock walks its nested blocks. Each block is sorted by depth and path into the
 * fixed part, the string-table keys, the strings or the translations. A top block with another
 * key, or a value read past the file's end, throws LoadError.
 */
#include "version_info.h"

#include "emu_error.h"
#include "version_resource.h"

namespace orvel::dlltest {

VersionInfo ReadVersionInfo(const orvel::emu::PeImage& image) {
    const auto [offset, size] = orvel::emu::FindResource(image, orvel::emu::kResourceTypeVersion);
    const std::vector<std::uint8_t>& bytes = image.Bytes();
    // Little-endian read; the sum is taken in 64 bits so an offset near 0xFFFFFFFF cannot wrap
    // past the bounds check.
    auto u32 = [&](std::uint32_t at) {
        if (std::uint64_t(at) + 4 > bytes.size()) throw orvel::emu::LoadError("version value past the end of the file");
        return std::uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24);
    };
    VersionInfo info;
    orvel::emu::ForEachVersionBlock(bytes, offset, size, [&](const orvel::emu::VersionBlock& block) {
        const std::uint32_t value = block.valueOffset;
        const std::size_t depth = block.path.size();
        if (depth == 0) {  // VS_VERSIONINFO and its VS_FIXEDFILEINFO
            if (block.key != "VS_VERSION_INFO") throw orvel::emu::LoadError("version resource key " + block.key);
            info.signature = u32(value);
            // VS_FIXEDFILEINFO layout: the structure version at 4 and the flag fields at 24 and 28
            // are skipped.
            info.fileMS = u32(value + 8);
            info.fileLS = u32(value + 12);
            info.productMS = u32(value + 16);
            info.productLS = u32(value + 20);
            info.fileOs = u32(value + 32);
            info.fileType = u32(value + 36);
        } else if (depth == 2 && block.path[1] == "StringFileInfo") {
            info.stringTables.push_back(block.key);
        } else if (depth == 3 && block.path[1] == "StringFileInfo") {
            // A zero-length value gives an empty string without reading at its offset.
            info.strings[block.key] = block.valueLength ? orvel::emu::ReadUtf16(bytes, value) : "";
        } else if (block.key == "Translation") {
            // Only whole four-byte entries are read: 6 value bytes give one entry.
            for (std::uint32_t v = 0; v + 4 <= block.ValueBytes(); v += 4) info.translations.push_back(u32(value + v));
        }
    });
    return info;
}

}  // namespace orvel::dlltest
