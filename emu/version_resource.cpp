/*
 * Finds a resource in a PE image by walking its three-level resource directory, and walks the
 * VS_VERSIONINFO block tree, visiting each block before its children. Every read goes through U16,
 * which checks against the whole byte vector and throws LoadError instead of reading out of range.
 * A block's key, value and children must fit within it, and nesting is capped at kMaxDepth, so
 * damaged input ends in LoadError.
 */
#include "version_resource.h"

#include "emu_error.h"

namespace orvel::emu {
namespace {

std::uint32_t U16(const std::vector<std::uint8_t>& bytes, std::uint64_t off) {
    // The offset is 64-bit, so off + 2 cannot wrap.
    if (off + 2 > bytes.size()) throw LoadError("version resource runs past the end of the file");
    return bytes[off] | bytes[off + 1] << 8;
}

std::uint32_t U32(const std::vector<std::uint8_t>& bytes, std::uint64_t off) {
    return U16(bytes, off) | U16(bytes, off + 2) << 16;
}

// Counts from the start of the bytes, not of the block: 13 becomes 16, and 16 stays 16.
std::uint32_t Align4(std::uint32_t off) { return (off + 3) & ~3u; }

// A version tree is four levels deep (root, StringFileInfo, a table, its
// strings); a damaged one may nest blocks far deeper.
constexpr std::size_t kMaxDepth = 16;

// Each block: length, value length, type (1: text), key, padding, value,
// padding, child blocks.
void WalkBlock(const std::vector<std::uint8_t>& bytes, std::uint32_t off, std::uint64_t end, VersionBlock& block,
               const std::function<void(const VersionBlock&)>& visit) {
    const std::uint32_t length = U16(bytes, off);
    // Under 6 bytes there is no room for the header. end is the parent's end, so no child reaches
    // past its parent.
    if (length < 6 || std::uint64_t(off) + length > end) throw LoadError("version block length out of bounds");
    const std::uint32_t blockEnd = off + length;
    block.valueLength = U16(bytes, off + 2);
    block.text = U16(bytes, off + 4) == 1;
    block.key = ReadUtf16(bytes, off + 6);
    // A block at 0 keyed "k" has its value at Align4(6 + 2 * 2) = 12.
    block.valueOffset = Align4(off + 6 + 2 * std::uint32_t(block.key.size() + 1));
    if (std::uint64_t(block.valueOffset) + block.ValueBytes() > blockEnd) throw LoadError("version value past its block");
    // The visit comes first, so a block at the depth limit is still seen before the walk throws,
    // whether or not it has children.
    visit(block);
    if (block.path.size() >= kMaxDepth) throw LoadError("version blocks nested too deep");

    const std::uint32_t firstChild = Align4(block.valueOffset + block.ValueBytes());
    block.path.push_back(block.key);
    for (std::uint32_t child = firstChild; child + 6 <= blockEnd;) {
        const std::uint32_t childLength = U16(bytes, child);
        // A zero length is taken as padding that ends the children.
        if (childLength == 0) break;
        VersionBlock inner;
        inner.path = block.path;
        WalkBlock(bytes, child, blockEnd, inner, visit);
        child = Align4(child + childLength);
    }
    block.path.pop_back();
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> FindResource(const PeImage& image, std::uint32_t type) {
    const std::vector<std::uint8_t>& bytes = image.Bytes();
    if (image.resourceRva == 0) throw LoadError("no resource directory");
    const std::uint32_t root = image.RvaToOffset(image.resourceRva);
    // Three levels: type, name, language; each entry's high bit marks a subdirectory.
    std::uint32_t dir = root;
    // Level 0 matches the type id; the name and language levels each take their first entry.
    for (int level = 0; level < 3; ++level) {
        const std::uint32_t named = U16(bytes, dir + 12), ids = U16(bytes, dir + 14);
        std::uint32_t next = 0;
        for (std::uint32_t i = 0; i < named + ids; ++i) {
            const std::uint64_t entry = dir + 16 + 8ull * i;
            if (level == 0 && U32(bytes, entry) != type) continue;
            next = U32(bytes, entry + 4);
            break;
        }
        if (next == 0) throw LoadError("no resource of type " + std::to_string(type));
        const bool subdirectory = next & 0x80000000u;
        // The first two levels must lead to subdirectories and the third to a data entry.
        if (subdirectory != (level < 2)) throw LoadError("resource tree is not three levels deep");
        dir = root + (next & 0x7FFFFFFFu);
    }
    return {image.RvaToOffset(U32(bytes, dir)), U32(bytes, dir + 4)};  // the data entry: RVA, size
}

void ForEachVersionBlock(const std::vector<std::uint8_t>& bytes, std::uint32_t offset, std::uint32_t size,
                         const std::function<void(const VersionBlock&)>& visit) {
    VersionBlock root;
    WalkBlock(bytes, offset, std::uint64_t(offset) + size, root, visit);
}

std::string ReadUtf16(const std::vector<std::uint8_t>& bytes, std::uint32_t offset) {
    std::string s;
    // One char per UTF-16 unit keeps the key's length usable for offset arithmetic. The terminator
    // need only lie within the vector, not within the block.
    for (std::uint64_t at = offset, c; (c = U16(bytes, at)) != 0; at += 2) s.push_back(c < 0x80 ? char(c) : '?');
    return s;
}

}  // namespace orvel::emu
