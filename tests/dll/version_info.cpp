#include "version_info.h"

#include "emu_error.h"

namespace orvel::dlltest {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION

// Bounds-checked little-endian reads of the file.
struct Reader {
    const Bytes& bytes;
    std::uint32_t U16(std::uint32_t off) const {
        if (off + 2 > bytes.size()) throw orvel::emu::LoadError("version resource runs past the end of the file");
        return bytes[off] | bytes[off + 1] << 8;
    }
    std::uint32_t U32(std::uint32_t off) const { return U16(off) | U16(off + 2) << 16; }
    // A zero-terminated UTF-16 string of ASCII characters; `end` is set past its terminator.
    std::string Utf16(std::uint32_t off, std::uint32_t* end) const {
        std::string s;
        for (std::uint32_t c; (c = U16(off)) != 0; off += 2) s.push_back(c < 0x80 ? char(c) : '?');
        *end = off + 2;
        return s;
    }
};

std::uint32_t Align4(std::uint32_t off) { return (off + 3) & ~3u; }

// The data of the first resource of `type` (any name, any language):
// file offset and size.
std::pair<std::uint32_t, std::uint32_t> FindResource(const orvel::emu::PeImage& image, std::uint32_t type) {
    const Reader r{image.Bytes()};
    if (image.resourceRva == 0) throw orvel::emu::LoadError("no resource directory");
    const std::uint32_t root = image.RvaToOffset(image.resourceRva);
    // Three levels: type, name, language; each entry's high bit marks a subdirectory.
    std::uint32_t dir = root;
    for (int level = 0; level < 3; ++level) {
        const std::uint32_t named = r.U16(dir + 12), ids = r.U16(dir + 14);
        std::uint32_t next = 0;
        for (std::uint32_t i = 0; i < named + ids; ++i) {
            const std::uint32_t entry = dir + 16 + 8 * i;
            if (level == 0 && (r.U32(entry) != type)) continue;
            next = r.U32(entry + 4);
            break;
        }
        if (next == 0) throw orvel::emu::LoadError("no resource of type " + std::to_string(type));
        const bool subdirectory = next & 0x80000000u;
        if (subdirectory != (level < 2)) throw orvel::emu::LoadError("resource tree is not three levels deep");
        dir = root + (next & 0x7FFFFFFFu);
    }
    return {image.RvaToOffset(r.U32(dir)), r.U32(dir + 4)};  // the data entry: RVA, size
}

// Each block of VS_VERSIONINFO is length, value length, type (1: text, value
// length in characters), key, padding, value, padding, child blocks.
void ReadBlock(const Reader& r, std::uint32_t off, std::uint32_t end, const std::string& parent, VersionInfo& info) {
    const std::uint32_t length = r.U16(off), valueLength = r.U16(off + 2), type = r.U16(off + 4);
    if (length < 6 || off + length > end) throw orvel::emu::LoadError("version block length out of bounds");
    const std::uint32_t blockEnd = off + length;
    std::uint32_t afterKey = 0;
    const std::string key = r.Utf16(off + 6, &afterKey);
    const std::uint32_t value = Align4(afterKey);
    const std::uint32_t valueBytes = type == 1 ? valueLength * 2 : valueLength;

    if (parent.empty()) {  // VS_VERSIONINFO and its VS_FIXEDFILEINFO
        if (key != "VS_VERSION_INFO") throw orvel::emu::LoadError("version resource key " + key);
        info.signature = r.U32(value);
        info.fileMS = r.U32(value + 8);
        info.fileLS = r.U32(value + 12);
        info.productMS = r.U32(value + 16);
        info.productLS = r.U32(value + 20);
        info.fileOs = r.U32(value + 32);
        info.fileType = r.U32(value + 36);
    } else if (parent == "StringFileInfo") {
        info.stringTables.push_back(key);
    } else if (parent.size() == 8 && info.stringTables.size() && parent == info.stringTables.back()) {
        std::uint32_t ignored = 0;
        info.strings[key] = valueLength ? r.Utf16(value, &ignored) : "";
        return;
    } else if (key == "Translation") {
        for (std::uint32_t v = 0; v + 4 <= valueBytes; v += 4) info.translations.push_back(r.U32(value + v));
        return;
    }
    for (std::uint32_t child = Align4(value + valueBytes); child + 6 <= blockEnd; ) {
        const std::uint32_t childLength = r.U16(child);
        if (childLength == 0) break;
        ReadBlock(r, child, blockEnd, key, info);
        child = Align4(child + childLength);
    }
}

}  // namespace

VersionInfo ReadVersionInfo(const orvel::emu::PeImage& image) {
    const auto [offset, size] = FindResource(image, kResourceTypeVersion);
    VersionInfo info;
    ReadBlock(Reader{image.Bytes()}, offset, offset + size, "", info);
    return info;
}

}  // namespace orvel::dlltest
