// A PE file's version resource: where it is, and the tree of blocks it
// holds. The DLL tests read the shipped DLL's version through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pe_image.h"

namespace orvel::emu {

constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION

// File offset and size of the first resource of `type` (any name, any
// language). Throws LoadError when there is none or the tree is damaged.
std::pair<std::uint32_t, std::uint32_t> FindResource(const PeImage& image, std::uint32_t type);

// One block of VS_VERSIONINFO: its key, the keys above it (the root's path
// is empty), and where its value lies in the bytes walked.
struct VersionBlock {
    std::vector<std::string> path;
    std::string key;
    std::uint32_t valueOffset = 0;
    std::uint32_t valueLength = 0;  // as stored: characters for text, else bytes
    bool text = false;
    std::uint32_t ValueBytes() const { return text ? 2 * valueLength : valueLength; }
};

// Visits every block of the version tree in bytes [offset, offset + size),
// parents before children. Throws LoadError on a block, or a block's value,
// that does not fit.
void ForEachVersionBlock(const std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t size,
                         const std::function<void(const VersionBlock&)>& visit);

// A zero-terminated UTF-16 string at `offset`, characters above 0x7F as '?';
// LoadError if it runs past the end.
std::string ReadUtf16(const std::vector<std::uint8_t>& bytes, std::uint32_t offset);

}  // namespace orvel::emu
