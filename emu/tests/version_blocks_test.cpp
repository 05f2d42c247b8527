// The version-resource walker on blocks damaged or made up: each is refused
// with LoadError, never followed past its bytes or nested without end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "emu_error.h"
#include "version_resource.h"

namespace orvel::emu {
namespace {

// Blocks keyed "k", each holding the next: 6 header bytes, "k\0" in UTF-16, padding.
std::vector<std::uint8_t> Nested(int depth, std::uint16_t innerValueLength) {
    std::vector<std::uint8_t> bytes = {12, 0, std::uint8_t(innerValueLength), 0, 0, 0, 'k', 0, 0, 0, 0, 0};
    for (int level = 1; level < depth; ++level) {
        const std::uint16_t length = std::uint16_t(bytes.size() + 12);
        std::vector<std::uint8_t> outer = {std::uint8_t(length), std::uint8_t(length >> 8), 0, 0, 0, 0, 'k', 0, 0, 0, 0, 0};
        outer.insert(outer.end(), bytes.begin(), bytes.end());
        bytes.swap(outer);
    }
    return bytes;
}

TEST(VersionBlocks, DamagedOnesAreRefused) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> block;
    } cases[] = {
        {"nested 5,000 deep", Nested(5000, 0)},
        {"a value past its block", Nested(2, 200)},
        {"a length of zero", {0, 0, 0, 0, 0, 0, 'k', 0, 0, 0, 0, 0}},
        {"a length past the bytes", {200, 0, 0, 0, 0, 0, 'k', 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(ForEachVersionBlock(c.block, 0, std::uint32_t(c.block.size()), [](const VersionBlock&) {}),
                     LoadError)
            << c.name;
}

TEST(VersionBlocks, AWellFormedTreeIsWalkedParentsFirst) {
    const auto bytes = Nested(3, 0);
    std::vector<std::size_t> depths;
    ForEachVersionBlock(bytes, 0, std::uint32_t(bytes.size()), [&](const VersionBlock& b) {
        EXPECT_EQ(b.key, "k");
        depths.push_back(b.path.size());
    });
    EXPECT_EQ(depths, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace orvel::emu
