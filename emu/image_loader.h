// The loader's part of bringing a DLL into the emulated process, as the
// Windows loader does it: choosing where it goes, mapping its headers and
// sections with their page protections, applying its base relocations,
// filling its import slots, and giving the thread its TLS block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pe_image.h"

namespace orvel::emu {

class Cpu;
class GuestHeap;
class ProtectionMap;

// Windows page protections (PAGE_*).
namespace page {
constexpr std::uint32_t kNoAccess = 0x01, kReadOnly = 0x02, kReadWrite = 0x04, kWriteCopy = 0x08, kExecute = 0x10,
                        kExecuteRead = 0x20, kExecuteReadWrite = 0x40, kExecuteWriteCopy = 0x80;
}  // namespace page

// Unicorn's protection bits for a Windows one (read is implied by any
// access); -1 for a value that is not a single PAGE_* protection.
int UnicornProtection(std::uint32_t windowsProtection);

std::uint32_t PageUp(std::uint32_t v);
std::uint64_t PageUp64(std::uint64_t v);

// Where the image goes: `requested`, or else a base other than its
// preferred one, so that its relocations are really applied.
std::uint32_t ChooseBase(const PeImage& image, std::uint32_t requested);

// The guest address an import slot is filled with; throws LoadError when
// there is none.
using ImportResolver = std::function<std::uint32_t(const PeImport&)>;

struct MappedImage {
    PeImage image;
    std::string path;
    std::uint32_t base = 0;
};

// Maps `image` at `base` into the CPU's memory, records its pages'
// protection, and binds its imports. LoadError when it cannot go there.
MappedImage MapImage(Cpu& cpu, ProtectionMap& protection, PeImage image, const std::string& path,
                     std::uint32_t base, const ImportResolver& resolve);

// The image's TLS block, copied from its template into the heap and hung on
// the thread block, and its TLS index written. Nothing without a TLS
// directory. LoadError when the block does not fit.
void SetUpTls(Cpu& cpu, GuestHeap& heap, const ProtectionMap& protection, const MappedImage& mapped);

}  // namespace orvel::emu
