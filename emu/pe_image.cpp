/*
 * Parses a PE32 file held in memory into the PeImage fields the loader and tools read. Every byte
 * read goes through U8, which throws past the end of the file. Tables are checked against
 * SizeOfImage with CheckInImage, and RVAs are turned into file offsets with RvaToOffset before
 * they are read. Parse reads the headers and the section table. For any kind but DllDebugFile it
 * then reads exports, imports, base relocations, TLS and the resource directory. Failures are
 * LoadErrors, most prefixed "malformed PE file:".
 */
#include "pe_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

#include "emu_error.h"

namespace orvel::emu {

namespace {

// Data directory slots we read.
constexpr int kDirExport = 0, kDirImport = 1, kDirResource = 2, kDirReloc = 5, kDirTls = 9, kDirDelayImport = 13;
// Type 0 is padding and is skipped; type 3 is a full 32-bit fixup. Any other type is refused.
constexpr int kRelocAbsolute = 0, kRelocHighLow = 3;
constexpr std::uint32_t kDirSlots = 16;             // the most a PE32 header holds
// These caps bound the import loops, which otherwise run until a zero entry that a damaged file
// may never have.
constexpr std::uint32_t kMaxImports = 0x10000;      // far more than any real DLL has
constexpr std::uint32_t kMaxImportDlls = 0x1000;

[[noreturn]] void Malformed(const std::string& what) {
    throw LoadError("malformed PE file: " + what);
}

}  // namespace

// Names an import as "dll!name", or as "dll!#ordinal" when it is imported by ordinal, for example
// "KERNEL32.dll!#12".
std::string PeImport::Label() const {
    return dll + "!" + (name.empty() ? "#" + std::to_string(ordinal) : name);
}

// Wider reads are built from this one, so a read that runs even partly past the end throws.
std::uint32_t PeImage::U8(std::uint64_t off) const {
    if (off >= bytes_.size()) Malformed("read past end of file at " + Hex(off));
    return bytes_[off];
}
// Reads little-endian, so the bytes 4D 5A read as 0x5A4D.
std::uint32_t PeImage::U16(std::uint64_t off) const { return U8(off) | U8(off + 1) << 8; }
std::uint32_t PeImage::U32(std::uint64_t off) const { return U16(off) | U16(off + 2) << 16; }

// The sum is done in 64 bits, so a huge size cannot wrap around and pass.
void PeImage::CheckInImage(std::uint64_t rva, std::uint64_t size, const std::string& what) const {
    if (rva + size > sizeOfImage)
        Malformed(what + " at RVA " + Hex(rva) + " (" + Hex(size) + " bytes) lies outside the image (SizeOfImage " +
                  Hex(sizeOfImage) + ")");
}

std::string PeImage::CString(std::uint64_t off) const {
    std::string s;
    // A string longer than 4096 bytes throws; so does one that runs off the file, through U8.
    for (std::uint32_t c; (c = U8(off)) != 0; ++off) {
        if (s.size() > 4096) Malformed("unterminated string at " + Hex(off));
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// A section's span is the larger of its virtual and raw size. The first section that contains the
// RVA wins.
const PeSection* PeImage::SectionOf(std::uint32_t rva) const {
    for (const auto& s : sections) {
        std::uint32_t span = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.rva && rva - s.rva < span) return &s;
    }
    return nullptr;
}

const PeSection* PeImage::FindSection(const std::string& name) const {
    for (const auto& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

// Returns the file data only up to the virtual size, when that is set. Parse has already checked
// the raw data against the file.
std::vector<std::uint8_t> PeImage::SectionBytes(const PeSection& section) const {
    std::uint32_t size = section.virtualSize ? std::min(section.rawSize, section.virtualSize) : section.rawSize;
    auto begin = bytes_.begin() + section.rawOffset;
    return std::vector<std::uint8_t>(begin, begin + size);
}

// Header RVAs equal their file offsets. Any other RVA must fall within a section's raw data.
std::uint32_t PeImage::RvaToOffset(std::uint64_t rva64) const {
    if (rva64 > 0xFFFFFFFFu) Malformed("RVA " + Hex(rva64) + " past 4 GB");
    const auto rva = static_cast<std::uint32_t>(rva64);
    if (rva < sizeOfHeaders) return rva;
    const PeSection* s = SectionOf(rva);
    // An RVA in a section's zero-filled tail has no bytes in the file, so it throws.
    if (!s || rva - s->rva >= s->rawSize) Malformed("RVA " + Hex(rva) + " has no file data");
    return s->rawOffset + (rva - s->rva);
}

PeImage PeImage::FromFile(const std::string& path, PeKind kind) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadError("cannot open " + path);
    // Reads the whole file into memory; every later read indexes this buffer.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Parse(std::move(bytes), kind);
}

PeImage PeImage::Parse(std::vector<std::uint8_t> bytes, PeKind kind) {
    PeImage img;
    img.bytes_ = std::move(bytes);
    // The 0x40-byte minimum makes the offset at 0x3C readable.
    if (img.bytes_.size() < 0x40 || img.U16(0) != 0x5A4D) throw LoadError("not a PE file: no MZ header");
    std::uint32_t nt = img.U32(0x3C);
    // "PE\0\0" read as a little-endian 32-bit value.
    if (img.U32(nt) != 0x00004550) throw LoadError("not a PE file: no PE signature");
    // File header fields: machine at +0, section count at +2, symbol table offset at +8, symbol
    // count at +12, optional header size at +16, characteristics at +18.
    const std::uint64_t fileHeader = std::uint64_t(nt) + 4;
    img.machine = static_cast<std::uint16_t>(img.U16(fileHeader));
    std::uint32_t sectionCount = img.U16(fileHeader + 2);
    img.symbolTableOffset = img.U32(fileHeader + 8);
    img.symbolCount = img.U32(fileHeader + 12);
    std::uint32_t optionalSize = img.U16(fileHeader + 16);
    img.characteristics = static_cast<std::uint16_t>(img.U16(fileHeader + 18));
    const std::uint64_t opt = fileHeader + 20;
    std::uint32_t magic = img.U16(opt);
    const bool isDll = img.characteristics & pe::kFileDll;
    // The DLL flag must match the kind asked for: clear for Exe, set for either DLL kind.
    if (img.machine != pe::kMachineI386 || magic != pe::kOptionalMagicPe32 || isDll != (kind != PeKind::Exe))
        throw LoadError(std::string("not a PE32 i386 ") + (kind != PeKind::Exe ? "DLL" : "program") +
                        " (machine " + Hex(img.machine) + ", optional header magic " + Hex(magic) +
                        ", characteristics " + Hex(img.characteristics) + ")");
    // PE32 optional header fields: entry point at 16, ImageBase at 28, SectionAlignment at 32,
    // SizeOfImage at 56, SizeOfHeaders at 60, the directory count at 92, and the directories from
    // 96.
    img.entryRva = img.U32(opt + 16);
    img.imageBase = img.U32(opt + 28);
    img.sectionAlignment = img.U32(opt + 32);
    img.sizeOfImage = img.U32(opt + 56);
    img.sizeOfHeaders = img.U32(opt + 60);
    // Only the slots the optional header really holds, and never more than 16.
    const std::uint32_t dirCount = std::min<std::uint32_t>(
        {img.U32(opt + 92), kDirSlots, optionalSize > 96 ? (optionalSize - 96) / 8 : 0});
    // A slot beyond `dirCount` reads as (0, 0), so the directory counts as absent. For example, a
    // 224-byte optional header holds (224 - 96) / 8 = 16 slots.
    auto dir = [&](int i) -> std::pair<std::uint32_t, std::uint32_t> {
        if (static_cast<std::uint32_t>(i) >= dirCount) return {0, 0};
        return {img.U32(opt + 96 + 8 * i), img.U32(opt + 100 + 8 * i)};
    };
    if (img.sizeOfImage == 0) Malformed("SizeOfImage is 0");
    if (img.sizeOfImage > pe::kMaxImageSize)
        throw LoadError("image too large: SizeOfImage " + Hex(img.sizeOfImage) + " is more than the " +
                        std::to_string(pe::kMaxImageSize >> 20) + " MB a 32-bit DLL or program can sensibly be");
    if (img.sizeOfHeaders > img.sizeOfImage)
        Malformed("SizeOfHeaders " + Hex(img.sizeOfHeaders) + " is larger than SizeOfImage " + Hex(img.sizeOfImage));
    // A debug file's entry point is not checked.
    if (kind != PeKind::DllDebugFile && img.entryRva >= img.sizeOfImage)
        Malformed("entry point RVA " + Hex(img.entryRva) + " lies outside the image (SizeOfImage " +
                  Hex(img.sizeOfImage) + ")");

    // The section table follows the optional header at its declared size, not at a fixed offset.
    const std::uint64_t table = std::uint64_t(opt) + optionalSize;
    // Each section header is 40 bytes.
    if (table + 40ull * sectionCount > img.bytes_.size())
        Malformed("section table of " + std::to_string(sectionCount) + " entries at " + Hex(table) +
                  " runs past end of file (" + std::to_string(img.bytes_.size()) + " bytes)");
    std::uint64_t sec = table;
    for (std::uint32_t i = 0; i < sectionCount; ++i, sec += 40) {
        PeSection s;
        // A name is up to 8 bytes, padded with NULs; a full 8-byte name has no terminator.
        for (int c = 0; c < 8 && img.U8(sec + c); ++c) s.name.push_back(static_cast<char>(img.U8(sec + c)));
        if (s.name.size() > 1 && s.name[0] == '/') {
            // "/123": the name is at offset 123 of the string table, which
            // follows the 18-byte COFF symbols.
            if (s.name.find_first_not_of("0123456789", 1) != std::string::npos || !img.symbolTableOffset)
                Malformed("section name " + s.name);
            // For example, "/4" with symbols at 0x1000 and 10 symbols names the string at 0x1000 +
            // 180 + 4 = 0x10B8.
            std::uint64_t at = img.symbolTableOffset + 18ull * img.symbolCount + std::stoul(s.name.substr(1));
            if (at >= img.bytes_.size()) Malformed("section name " + s.name + " past the end of the file");
            s.name = img.CString(at);
        }
        // Messages name the section by number as well, so an empty name still says which.
        const std::string label = "section " + std::to_string(i + 1) + " (" +
                                  (s.name.empty() ? std::string("no name") : "\"" + s.name + "\"") + ")";
        s.virtualSize = img.U32(sec + 8);
        s.rva = img.U32(sec + 12);
        s.rawSize = img.U32(sec + 16);
        s.rawOffset = img.U32(sec + 20);
        s.characteristics = img.U32(sec + 36);
        // A section with no raw data has no file range to check. The offset plus size is summed in
        // 64 bits.
        if (s.rawSize && s.rawOffset + static_cast<std::uint64_t>(s.rawSize) > img.bytes_.size())
            Malformed(label + " runs past end of file: raw data " + Hex(s.rawOffset) + " + " + Hex(s.rawSize) +
                      ", file " + Hex(img.bytes_.size()) + " bytes");
        if (static_cast<std::uint64_t>(s.rva) + std::max(s.virtualSize, s.rawSize) > img.sizeOfImage)
            Malformed(label + " runs past SizeOfImage: RVA " + Hex(s.rva) + " + " +
                      Hex(std::max(s.virtualSize, s.rawSize)) + " > " + Hex(img.sizeOfImage));
        img.sections.push_back(s);
    }

    // A debug file stops after the section table; its directories are not read.
    if (kind == PeKind::DllDebugFile) return img;
    if (auto [rva, size] = dir(kDirExport); rva) img.ParseExports(rva, size);
    // The import directory's size is not used: the table ends at an all-zero descriptor.
    if (auto [rva, size] = dir(kDirImport); rva) img.ParseImports(rva);
    if (auto [rva, size] = dir(kDirReloc); rva) {
        img.hasRelocationDirectory = true;
        img.ParseRelocations(rva, size);
    }
    if (auto [rva, size] = dir(kDirTls); rva) img.ParseTls(rva);
    std::tie(img.resourceRva, img.resourceSize) = dir(kDirResource);
    if (img.resourceRva) img.CheckInImage(img.resourceRva, img.resourceSize, "resource directory");
    // Delay-load imports are refused outright, rather than being left unbound.
    if (dir(kDirDelayImport).first) throw LoadError("delay-load imports are not supported");
    return img;
}

void PeImage::ParseExports(std::uint32_t rva, std::uint32_t size) {
    CheckInImage(rva, size, "export directory");
    std::uint32_t d = RvaToOffset(rva);
    // Export directory fields: name RVA at +12, ordinal base at +16, function and name counts at
    // +20 and +24, and the three table RVAs at +28, +32 and +36.
    exportDllName = CString(RvaToOffset(U32(d + 12)));
    std::uint32_t base = U32(d + 16);
    std::uint32_t functionCount = U32(d + 20), nameCount = U32(d + 24);
    // The function count is capped at 0x10000, and there can be no more names than functions.
    if (functionCount > 0x10000 || nameCount > functionCount) Malformed("export directory counts");
    std::uint32_t functions = U32(d + 28), names = U32(d + 32), nameOrdinals = U32(d + 36);
    CheckInImage(functions, 4ull * functionCount, "export address table");
    CheckInImage(names, 4ull * nameCount, "export name table");
    CheckInImage(nameOrdinals, 2ull * nameCount, "export ordinal table");
    // `nameOf` is indexed by function slot; a function without a name keeps an empty name.
    std::vector<std::string> nameOf(functionCount);
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        std::uint32_t index = U16(RvaToOffset(nameOrdinals + 2ull * i));
        if (index >= functionCount) Malformed("export name points past the function table");
        nameOf[index] = CString(RvaToOffset(U32(RvaToOffset(names + 4ull * i))));
    }
    for (std::uint32_t i = 0; i < functionCount; ++i) {
        std::uint32_t target = U32(RvaToOffset(functions + 4ull * i));
        if (target == 0) continue;  // unused slot
        PeExport e;
        e.name = nameOf[i];
        // The ordinal is the base plus the slot index: base 1, slot 4 gives ordinal 5.
        e.ordinal = base + i;
        e.rva = target;
        // A target inside the export directory is a forwarder string, not code, so it skips the
        // in-image check.
        e.forwarded = target >= rva && target - rva < size;
        if (!e.forwarded && target >= sizeOfImage)
            Malformed("export #" + std::to_string(e.ordinal) + " at RVA " + Hex(target) +
                      " lies outside the image (SizeOfImage " + Hex(sizeOfImage) + ")");
        exports.push_back(e);
    }
}

void PeImage::ParseImports(std::uint32_t rva) {
    // Walks the 20-byte descriptors until one with neither a name nor an address table.
    for (std::uint64_t n = 0;; ++n) {
        if (n == kMaxImportDlls) Malformed("import directory names more than " + std::to_string(n) + " DLLs");
        const std::uint64_t descriptor = rva + 20 * n;
        CheckInImage(descriptor, 20, "import descriptor");
        std::uint32_t d = RvaToOffset(descriptor);
        std::uint32_t lookup = U32(d), nameRva = U32(d + 12), iat = U32(d + 16);
        if (nameRva == 0 && iat == 0) break;
        std::string dll = CString(RvaToOffset(nameRva));
        // Without a lookup table, the address table itself is read for the entries.
        std::uint32_t table = lookup ? lookup : iat;
        for (std::uint64_t i = 0;; ++i) {
            CheckInImage(table + 4 * i, 4, "import lookup table of " + dll);
            std::uint32_t entry = U32(RvaToOffset(table + 4 * i));
            if (entry == 0) break;
            PeImport imp;
            imp.dll = dll;
            CheckInImage(iat + 4 * i, 4, "import address table slot of " + dll);
            imp.iatRva = static_cast<std::uint32_t>(iat + 4 * i);
            // If the high bit is set, the import is by ordinal in the low 16 bits. Otherwise the
            // entry is the RVA of a 2-byte hint followed by the name.
            if (entry & 0x80000000u)
                imp.ordinal = entry & 0xFFFF;
            else
                imp.name = CString(std::uint64_t(RvaToOffset(entry)) + 2);  // skip the hint
            imports.push_back(imp);
            // The cap is checked after the push, so exactly kMaxImports imports still pass.
            if (imports.size() > kMaxImports) Malformed("more than " + std::to_string(kMaxImports) + " imports");
        }
    }
}

void PeImage::ParseRelocations(std::uint32_t rva, std::uint32_t size) {
    CheckInImage(rva, size, "base relocation directory");
    std::uint64_t pos = 0;
    // Each block is a 4-byte page RVA and a 4-byte block size, followed by 16-bit entries. An
    // entry's type is its top 4 bits and its page offset the low 12.
    while (pos + 8 <= size) {
        std::uint32_t block = RvaToOffset(rva + pos);
        std::uint32_t pageRva = U32(block), blockSize = U32(block + 4);
        // A block size under 8 would never advance `pos`, and one past the directory would read
        // outside it.
        if (blockSize < 8 || pos + blockSize > size)
            Malformed("base relocation block at RVA " + Hex(rva + pos) + " has size " + Hex(blockSize) +
                      " (directory " + Hex(size) + " bytes)");
        for (std::uint32_t e = 8; e + 2 <= blockSize; e += 2) {
            std::uint32_t entry = U16(std::uint64_t(block) + e);
            int type = entry >> 12;
            if (type == kRelocAbsolute) continue;
            if (type != kRelocHighLow)
                throw LoadError("unsupported base relocation type " + std::to_string(type));
            // For example, page 0x2000 with entry 0x3123 is type 3 with a fixup at 0x2123.
            const std::uint64_t fixup = std::uint64_t(pageRva) + (entry & 0xFFF);
            if (fixup + 4 > sizeOfImage)
                Malformed("base relocation at RVA " + Hex(fixup) + " (page " + Hex(pageRva) +
                          ") lies outside the image (SizeOfImage " + Hex(sizeOfImage) + ")");
            relocations.push_back(static_cast<std::uint32_t>(fixup));
        }
        pos += blockSize;
    }
}

// The TLS directory holds the template's start and end, the index address, the callback list and
// the zero-fill size. The addresses are virtual addresses at the preferred base, not RVAs.
void PeImage::ParseTls(std::uint32_t rva) {
    CheckInImage(rva, 24, "TLS directory");
    std::uint32_t d = RvaToOffset(rva);
    PeTls t;
    t.rawStart = U32(d);
    t.rawEnd = U32(d + 4);
    t.indexAddress = U32(d + 8);
    t.callbacks = U32(d + 12);
    t.zeroFill = U32(d + 16);
    // Addresses as linked: each must fall inside the image at its preferred base.
    auto inImage = [&](std::uint32_t va, std::uint64_t size, const char* what) {
        // `va` is checked against imageBase before the subtraction, so the subtraction cannot
        // wrap.
        if (va < imageBase || std::uint64_t(va - imageBase) + size > sizeOfImage)
            Malformed(std::string("TLS ") + what + " " + Hex(va) + " lies outside the image (" + Hex(imageBase) +
                      " + " + Hex(sizeOfImage) + ")");
    };
    if (t.rawEnd < t.rawStart)
        Malformed("TLS directory: the template's end " + Hex(t.rawEnd) + " lies before its start " + Hex(t.rawStart));
    if (t.rawEnd != t.rawStart) inImage(t.rawStart, std::uint64_t(t.rawEnd) - t.rawStart, "template");
    if (t.indexAddress) inImage(t.indexAddress, 4, "index address");
    if (t.callbacks) inImage(t.callbacks, 4, "callback list");
    // Bounds the block size that SetUpTls will later allocate.
    if (std::uint64_t(t.rawEnd - t.rawStart) + t.zeroFill > pe::kMaxImageSize)
        Malformed("TLS block of " + Hex(std::uint64_t(t.rawEnd - t.rawStart) + t.zeroFill) +
                  " bytes (template plus zero-fill " + Hex(t.zeroFill) + ") is larger than any image");
    tls = t;
}

const PeExport* PeImage::FindExport(const std::string& name) const {
    for (const auto& e : exports)
        if (e.name == name) return &e;
    return nullptr;
}

const PeExport* PeImage::FindExport(std::uint32_t ordinal) const {
    for (const auto& e : exports)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}

// Names the nearest non-forwarded export at or below the RVA. For example, with Foo at 0x1000 and
// Bar at 0x1800, RVA 0x1820 reads "RVA 0x1820, Bar+0x20".
std::string PeImage::DescribeRva(std::uint32_t rva) const {
    const PeExport* best = nullptr;
    for (const auto& e : exports)
        if (!e.forwarded && e.rva <= rva && (!best || e.rva > best->rva)) best = &e;
    std::ostringstream out;
    out << "RVA " << Hex(rva);
    if (best) {
        out << ", " << (best->name.empty() ? "#" + std::to_string(best->ordinal) : best->name);
        if (rva != best->rva) out << "+" << Hex(rva - best->rva);
    }
    return out.str();
}

}  // namespace orvel::emu
