// VERSION.dll stand-ins: a file's version resource as Explorer shows it.
// GetFileVersionInfoSize asks for twice the block, and VerQueryValueA puts
// its narrow copies of the block's texts in the second half, each at half
// its wide text's offset, so no two copies overlap.
#include <algorithm>

#include "emu_error.h"
#include "stand_ins.h"
#include "version_resource.h"
#include "win32_errors.h"
#include "win32_process.h"

namespace orvel::emu {

namespace {

using A = const StandInArgs&;
using namespace win32;

constexpr std::uint32_t kTrue = 1, kFalse = 0;

// A module already mapped is read from its image, any other file from disk.
PeImage ImageOf(Process& p, const std::string& path) {
    for (const auto& m : p.Modules())
        if (m->path == path) return m->image;
    try {
        return PeImage::FromFile(path, PeKind::Dll);
    } catch (const LoadError&) {
        return PeImage::FromFile(path, PeKind::Exe);
    }
}

// The version block of the file named at guest address `path`: its bytes, or
// empty with the last error set.
std::vector<std::uint8_t> VersionBlockOf(Process& p, std::uint32_t path) {
    PeImage image;
    try {
        image = ImageOf(p, p.cpu().ReadCString(path));
    } catch (const LoadError&) {
        p.SetLastError(kErrorFileNotFound);
        return {};
    }
    try {
        const auto [offset, size] = FindResource(image, kResourceTypeVersion);
        const auto& bytes = image.Bytes();
        if (size < 6 || std::uint64_t(offset) + size > bytes.size()) throw LoadError("version resource out of bounds");
        return {bytes.begin() + offset, bytes.begin() + offset + size};
    } catch (const LoadError&) {
        p.SetLastError(kErrorResourceTypeNotFound);
        return {};
    }
}

std::uint32_t GetFileVersionInfoSizeA(Process& p, A a) {
    if (a[1]) p.cpu().Write32(a[1], 0);
    return 2 * std::uint32_t(VersionBlockOf(p, a[0]).size());
}

// GetFileVersionInfoA(path, ignored, size, data)
std::uint32_t GetFileVersionInfoA(Process& p, A a) {
    std::vector<std::uint8_t> block = VersionBlockOf(p, a[0]);
    if (block.empty()) return kFalse;
    block.resize(std::max<std::size_t>(block.size(), a[2]), 0);  // the narrow copies' half, zeroed
    p.cpu().Write(a[3], block.data(), a[2]);
    return kTrue;
}

// VerQueryValueA(block, "\\StringFileInfo\\040904B0\\FileDescription", &value, &length)
std::uint32_t VerQueryValueA(Process& p, A a) {
    const std::uint32_t guestBlock = a[0];
    std::vector<std::uint8_t> bytes(p.cpu().Read32(guestBlock) & 0xFFFF);
    p.cpu().Read(guestBlock, bytes.data(), bytes.size());
    std::vector<std::string> wanted;
    std::string part;
    for (char c : p.cpu().ReadCString(a[1]) + '\\') {
        if (c != '\\') part.push_back(c);
        else if (!part.empty()) wanted.push_back(std::move(part)), part.clear();
    }
    bool found = false;
    try {
        ForEachVersionBlock(bytes, 0, std::uint32_t(bytes.size()), [&](const VersionBlock& block) {
            if (found || block.path.size() != wanted.size()) return;
            for (std::size_t i = 0; i < wanted.size(); ++i)
                if (!SameName(i + 1 < wanted.size() ? block.path[i + 1] : block.key, wanted[i])) return;
            if (block.valueLength == 0) return;
            std::uint32_t value = guestBlock + block.valueOffset;
            if (block.text) {
                const std::string narrow = ReadUtf16(bytes, block.valueOffset);
                value = guestBlock + std::uint32_t(bytes.size()) + block.valueOffset / 2;
                p.cpu().Write(value, narrow.c_str(), narrow.size() + 1);
            }
            p.cpu().Write32(a[2], value);
            if (a[3]) p.cpu().Write32(a[3], block.valueLength);
            found = true;
        });
    } catch (const LoadError&) {
        found = false;
    }
    if (!found) p.SetLastError(kErrorResourceTypeNotFound);
    return found ? kTrue : kFalse;
}

constexpr const char* kVersion = "VERSION.dll";
constexpr CallKind S = CallKind::Stdcall;

}  // namespace

const std::vector<StandIn>& VersionStandIns() {
    static const std::vector<StandIn> table = {
        {kVersion, "GetFileVersionInfoA", S, 4, GetFileVersionInfoA},
        {kVersion, "GetFileVersionInfoSizeA", S, 2, GetFileVersionInfoSizeA},
        {kVersion, "VerQueryValueA", S, 4, VerQueryValueA},
    };
    return table;
}

}  // namespace orvel::emu
