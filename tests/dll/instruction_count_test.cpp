// The emulator's count of the DLL's own instructions, which orvel_dllcost
// reports per export: exactly the instructions executed inside the DLL's
// image, none of those of the stand-ins it calls. Shown on copies of the DLL
// whose StatusGet is replaced by a few known instructions.
#include <algorithm>

#include "dll_files.h"
#include "pe_image.h"
#include "win32_process.h"

namespace orvel::dlltest {
namespace {

constexpr std::uint32_t kBase = 0x30000000;  // where the copies are mapped

// A copy of the DLL whose StatusGet starts with `code`, in a process that
// counts instructions.
class CountedStatusGet : public DllTest {
protected:
    std::unique_ptr<orvel::emu::Process> Load(const Bytes& code, const std::string& tag) {
        const orvel::emu::PeImage image = orvel::emu::PeImage::Parse(dll);
        const std::uint32_t rva = image.FindExport("StatusGet")->rva;
        for (std::uint32_t fixup : image.relocations)
            EXPECT_FALSE(fixup + 4 > rva && fixup < rva + code.size()) << "a relocation would change the patch";
        Bytes patched = dll;
        std::copy(code.begin(), code.end(), patched.begin() + std::ptrdiff_t(image.RvaToOffset(rva)));
        orvel::emu::ProcessOptions options;
        options.imageBase = kBase;
        options.countInstructions = true;
        auto process = std::make_unique<orvel::emu::Process>(WriteDamagedCopy(patched, tag), options);
        process->Attach();
        return process;
    }
};

TEST_F(CountedStatusGet, CountsEachInstructionOfTheDll) {
    // mov eax, 7; nop; ret 4
    auto process = Load({0xB8, 0x07, 0x00, 0x00, 0x00, 0x90, 0xC2, 0x04, 0x00}, "three");
    const std::uint64_t before = process->ImageInstructions();
    EXPECT_GT(before, 0u) << "the runtime's start-up runs inside the image too";
    EXPECT_EQ(process->CallExport("StatusGet", {0}), 7u);
    EXPECT_EQ(process->ImageInstructions() - before, 3u);
    EXPECT_EQ(process->CallExport("StatusGet", {0}), 7u);
    EXPECT_EQ(process->ImageInstructions() - before, 6u);
}

TEST_F(CountedStatusGet, LeavesOutTheStandInsItCalls) {
    // call [GetLastError's import slot]; ret 4
    const orvel::emu::PeImage image = orvel::emu::PeImage::Parse(dll);
    const auto slot = std::find_if(image.imports.begin(), image.imports.end(),
                                   [](const orvel::emu::PeImport& i) { return i.name == "GetLastError"; });
    ASSERT_NE(slot, image.imports.end()) << "the DLL no longer imports GetLastError; pick another import";
    Bytes code = {0xFF, 0x15};
    const Bytes address = Le32(kBase + slot->iatRva);
    code.insert(code.end(), address.begin(), address.end());
    code.insert(code.end(), {0xC2, 0x04, 0x00});
    auto process = Load(code, "stand_in");
    process->SetLastError(1234);
    const std::uint64_t before = process->ImageInstructions();
    EXPECT_EQ(process->CallExport("StatusGet", {0}), 1234u);
    EXPECT_EQ(process->ImageInstructions() - before, 2u);
}

TEST_F(DllTest, CountsNothingUnlessAsked) {
    orvel::emu::Process process(DllPath());
    process.Attach();
    process.CallExport("FaultFlagsGet", {0});
    EXPECT_EQ(process.ImageInstructions(), 0u);
}

}  // namespace
}  // namespace orvel::dlltest
