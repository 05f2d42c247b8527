/*
 * Runs the library as a DLL inside an emulated process. Load creates and attaches a fresh process,
 * Call invokes an export by name or by ordinal, and Unload detaches it. Emulator errors from any
 * of these are rethrown as LibraryFault, so callers see one error type.
 */
#include "emulated_library.h"

#include "emu_error.h"
#include "win32_process.h"

namespace orvel::conformance {

namespace {

// Runs `action`, turning the emulator's errors into LibraryFault.
template <typename F>
auto AsLibraryFault(F&& action) -> decltype(action()) {
    try {
        return action();
    } catch (const orvel::emu::Error& e) {
        throw LibraryFault(e.what());
    }
}

}  // namespace

EmulatedLibrary::EmulatedLibrary(std::string dllPath, bool byOrdinal)
    : dllPath_(std::move(dllPath)), byOrdinal_(byOrdinal) {}

EmulatedLibrary::~EmulatedLibrary() = default;

void EmulatedLibrary::Load() {
    // Any earlier process is released before a new one is made, so a failed Load leaves none.
    process_.reset();
    AsLibraryFault([&] {
        auto process = std::make_unique<orvel::emu::Process>(dllPath_);
        process->Attach();
        // Stored only after Attach succeeds, so a process that failed to attach is never called.
        process_ = std::move(process);
    });
}

void EmulatedLibrary::Unload() {
    if (!process_) return;
    // Moved out before detaching, so the library counts as unloaded even when Detach throws.
    std::unique_ptr<orvel::emu::Process> process = std::move(process_);
    AsLibraryFault([&] { process->Detach(); });
}

std::uint32_t EmulatedLibrary::Call(const orvel::ExportInfo& e, const std::vector<std::uint32_t>& args) {
    if (!process_) throw LibraryFault(std::string("call to ") + e.name + " while the DLL is not loaded");
    return AsLibraryFault([&] {
        return byOrdinal_ ? process_->CallExport(static_cast<std::uint32_t>(e.ordinal), args)
                          : process_->CallExport(e.name, args);
    });
}

}  // namespace orvel::conformance
