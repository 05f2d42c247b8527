/*
 * Brings a parsed PE image into the emulated CPU's memory. MapImage checks that the base is page
 * aligned and clear of the reserved regions. It builds the image's bytes in a host buffer and
 * applies base relocations and import slots there. It then records header and section protections
 * in the ProtectionMap and maps each recorded range within the image's span. For each range it
 * writes the data and sets the final protection. SetUpTls runs after MapImage, because it reads
 * the TLS template from mapped memory and the TLS array pointer from the thread block.
 */
#include "image_loader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "emu_error.h"
#include "guest_heap.h"
#include "guest_layout.h"
#include "protection_map.h"
#include "x86_cpu.h"

namespace orvel::emu {

namespace {

// A writable, non-executable section gets kWriteCopy, which UnicornProtection turns into read plus
// write; an executable, writable one gets kExecuteReadWrite.
std::uint32_t SectionProtection(std::uint32_t characteristics) {
    bool x = characteristics & pe::kScnExecute, w = characteristics & pe::kScnWrite;
    if (x) return w ? page::kExecuteReadWrite : page::kExecuteRead;
    return w ? page::kWriteCopy : page::kReadOnly;
}

// What an image may not overlap: the stack, heap, stand-ins and thread block.
struct Region {
    std::uint32_t begin, end;
};
constexpr Region kReserved[] = {{0, layout::kStackBase},
                                {layout::kHeap, layout::kHeap + layout::kHeapSize},
                                {layout::kStandInCode, 0xFFFFFFFFu}};

// Tests whether two half-open ranges intersect. The arguments are 64-bit so that `base + size`
// cannot wrap.
bool Overlaps(std::uint64_t begin, std::uint64_t end, std::uint64_t otherBegin, std::uint64_t otherEnd) {
    return begin < otherEnd && otherBegin < end;
}

// The image as it lies in memory, built on the host as far as anything but
// zeros goes (file data, fixups, import slots); the CPU emulator's fresh
// memory is zero past that.
std::vector<std::uint8_t> ImageMemory(const PeImage& img, std::uint32_t size) {
    const auto& file = img.Bytes();
    // Headers are copied only as far as SizeOfHeaders, the file and the image size all allow.
    const std::uint32_t headers = std::uint32_t(std::min<std::size_t>({img.sizeOfHeaders, file.size(), size}));
    std::uint64_t extent = headers;
    for (const auto& s : img.sections)
        extent = std::max<std::uint64_t>(extent, s.rva + std::uint64_t(s.virtualSize ? std::min(s.rawSize, s.virtualSize) : s.rawSize));
    for (std::uint32_t rva : img.relocations) extent = std::max<std::uint64_t>(extent, rva + 4ull);
    for (const auto& imp : img.imports) extent = std::max<std::uint64_t>(extent, imp.iatRva + 4ull);
    // The buffer is rounded up to a page but capped at the image size. Memory past it stays zero
    // because the CPU's fresh mapping is zero.
    std::vector<std::uint8_t> memory(std::min<std::uint64_t>(size, PageUp64(extent)), 0);
    std::copy_n(file.begin(), headers, memory.begin());
    for (const auto& s : img.sections) {
        // The reader checked raw data against the file and the span against SizeOfImage.
        std::uint32_t n = s.virtualSize ? std::min(s.rawSize, s.virtualSize) : s.rawSize;
        std::copy_n(file.begin() + s.rawOffset, n, memory.begin() + s.rva);
    }
    return memory;
}

void Relocate(const PeImage& img, std::uint32_t base, std::vector<std::uint8_t>& memory) {
    // Unsigned wrap-around makes the delta work in either direction. For example, preferred base
    // 0x10000000 mapped at 0x20000000 gives 0x10000000, which is added to each 32-bit fixup.
    const std::uint32_t delta = base - img.imageBase;
    for (std::uint32_t rva : img.relocations) {
        // The buffer can be shorter than the image, so a fixup past its end is refused here.
        if (std::uint64_t(rva) + 4 > memory.size()) throw LoadError("base relocation at " + Hex(rva) + " outside the image");
        std::uint32_t v;
        std::memcpy(&v, &memory[rva], 4);
        v += delta;
        std::memcpy(&memory[rva], &v, 4);
    }
}

void BindImports(const PeImage& img, std::vector<std::uint8_t>& memory, const ImportResolver& resolve) {
    for (const auto& imp : img.imports) {
        // The resolver runs before the slot check, so an import with no target is reported first.
        const std::uint32_t address = resolve(imp);
        if (std::uint64_t(imp.iatRva) + 4 > memory.size()) throw LoadError("import slot outside the image: " + imp.Label());
        std::memcpy(&memory[imp.iatRva], &address, 4);
    }
}

}  // namespace

int UnicornProtection(std::uint32_t windowsProtection) {
    // Only the low byte counts, so modifier flags above it are dropped. The result uses Unicorn's
    // bits: 1 read, 2 write, 4 execute.
    switch (windowsProtection & 0xFF) {
        case page::kNoAccess: return 0;
        case page::kReadOnly: return 1;
        case page::kReadWrite:
        case page::kWriteCopy: return 3;
        case page::kExecute:
        case page::kExecuteRead: return 5;
        case page::kExecuteReadWrite:
        case page::kExecuteWriteCopy: return 7;
        default: return -1;
    }
}

// Rounds up to a 4 KB boundary, for example 0x1001 becomes 0x2000.
std::uint32_t PageUp(std::uint32_t v) { return (v + layout::kPage - 1) & ~(layout::kPage - 1); }
std::uint64_t PageUp64(std::uint64_t v) { return (v + layout::kPage - 1) & ~std::uint64_t(layout::kPage - 1); }

// Returns 0x20000000, unless that is the image's preferred base, in which case it returns
// 0x30000000.
std::uint32_t ChooseBase(const PeImage& image, std::uint32_t requested) {
    if (requested) return requested;
    for (std::uint32_t base : layout::kImageBases)
        if (base != image.imageBase) return base;
    return layout::kImageBases[0];
}

MappedImage MapImage(Cpu& cpu, ProtectionMap& protection, PeImage image, const std::string& path,
                     std::uint32_t base, const ImportResolver& resolve) {
    const PeImage& img = image;
    const std::uint32_t size = PageUp(img.sizeOfImage);  // at most 64 MB: no wrap-around
    if (base % layout::kPage) throw LoadError("image base " + Hex(base) + " is not page aligned");
    for (const Region& r : kReserved)
        if (Overlaps(base, std::uint64_t(base) + size, r.begin, r.end))
            throw LoadError(path.substr(path.find_last_of("\\/") + 1) + " at " + Hex(base) + " (" + Hex(size) + " bytes) would overlap the process's own memory");
    // An image without a relocation directory can go only at its preferred base, and only if that
    // base is requested.
    if (!img.hasRelocationDirectory && base != img.imageBase)
        throw LoadError("image has no base relocations, so it cannot be mapped away from " + Hex(img.imageBase));

    std::vector<std::uint8_t> memory = ImageMemory(img, size);
    Relocate(img, base, memory);
    BindImports(img, memory, resolve);

    // Headers read-only, each section as it asks. Each range is a region of
    // its own: changing the protection of part of a region makes the CPU
    // emulator copy all of it, which for a large image costs seconds.
    protection.Set(base, base + size, page::kReadOnly);
    // Each section's span, the larger of its virtual and raw size, is widened to whole pages and
    // clipped to the image.
    for (const auto& s : img.sections) {
        std::uint64_t end = std::min<std::uint64_t>(size, PageUp64(std::uint64_t(s.rva) + std::max(s.virtualSize, s.rawSize)));
        std::uint64_t begin = s.rva & ~(layout::kPage - 1);
        if (begin < end) protection.Set(base + std::uint32_t(begin), base + std::uint32_t(end), SectionProtection(s.characteristics));
    }
    // Ranges that belong to other images are skipped. Each range is first mapped with all access
    // so its data can be written, then given its recorded protection.
    protection.ForEach([&](const ProtectionMap::Range& r) {
        if (r.begin < base || r.end > base + size) return;
        cpu.Map(r.begin, r.end - r.begin, 7);
        const std::uint32_t offset = r.begin - base;
        // Pages past the end of the buffer keep the zeros of the fresh mapping.
        if (offset < memory.size())
            cpu.Write(r.begin, memory.data() + offset, std::min<std::size_t>(r.end - r.begin, memory.size() - offset));
        cpu.Protect(r.begin, r.end - r.begin, UnicornProtection(r.protection));
    });
    return MappedImage{std::move(image), path, base};
}

void SetUpTls(Cpu& cpu, GuestHeap& heap, const ProtectionMap& protection, const MappedImage& mapped) {
    const PeImage& img = mapped.image;
    if (!img.tls) return;
    // The reader checked every address against the image and the block's size.
    auto relocated = [&](std::uint32_t va) { return va - img.imageBase + mapped.base; };
    const PeTls& t = *img.tls;
    constexpr std::uint32_t kIndex = 0;  // the one module with TLS data
    const std::uint32_t rawSize = t.rawEnd - t.rawStart;
    const std::uint64_t blockSize = std::uint64_t(rawSize) + t.zeroFill;
    // The block is zeroed on allocation, so the zero-fill tail needs no write. A size larger than
    // the whole heap is turned away without asking it.
    const std::uint32_t block = blockSize > layout::kHeapSize ? 0 : heap.Allocate(std::uint32_t(blockSize), true);
    if (!block) throw LoadError("the DLL's TLS block (" + Hex(blockSize) + " bytes) does not fit the heap");
    std::vector<std::uint8_t> data(rawSize);
    cpu.Read(relocated(t.rawStart), data.data(), rawSize);
    cpu.Write(block, data.data(), rawSize);
    // Stores the block in slot kIndex of the array whose address the thread block holds.
    cpu.Write32(cpu.Read32(layout::kTeb + layout::kTebTlsPointer) + 4 * kIndex, block);
    if (t.indexAddress) {
        // The module's TLS index, written past page protection as the loader does.
        const std::uint32_t indexAt = relocated(t.indexAddress);
        const std::uint32_t first = indexAt & ~(layout::kPage - 1);
        // Finds the protection of the page that holds the index, so it can be restored after the
        // write.
        auto range = protection.RunAt(first);
        if (!range) throw LoadError("TLS index address outside the image");
        // The page is briefly given all access, because the index can lie in a read-only section.
        cpu.Protect(first, layout::kPage, 7);
        cpu.Write32(indexAt, kIndex);
        cpu.Protect(first, layout::kPage, UnicornProtection(range->protection));
    }
}

}  // namespace orvel::emu
