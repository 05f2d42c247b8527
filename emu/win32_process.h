// One emulated Windows process holding one DLL: a thread block, a stack, a
// heap, and the DLL mapped by the loader (image_loader.h) with its imports
// bound to stand-ins.
//
// Attach/Detach run the TLS callbacks and entry point the way the Windows
// loader does; CallExport calls an export with the standard calling
// convention and checks the callee's stack clean-up.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "guest_heap.h"
#include "image_loader.h"
#include "pe_image.h"
#include "protection_map.h"
#include "stand_ins.h"
#include "x86_cpu.h"

namespace orvel::emu {

struct ProcessOptions {
    std::uint32_t imageBase = 0;      // 0: a base other than the preferred one
    bool countInstructions = false;   // count the instructions executed inside the image
};

class Process {
public:
    // Throws LoadError when the file is not a PE32 i386 DLL, cannot be
    // relocated, or imports something without a stand-in.
    explicit Process(const std::string& dllPath, ProcessOptions options = {});
    Process(PeImage image, const std::string& dllPath, ProcessOptions options = {});
    ~Process();

    void Attach();  // DLL_PROCESS_ATTACH; GuestFault if DllMain returns FALSE
    void Detach();  // DLL_PROCESS_DETACH

    std::uint32_t CallExport(const std::string& name, const std::vector<std::uint32_t>& args);
    std::uint32_t CallExport(std::uint32_t ordinal, const std::vector<std::uint32_t>& args);
    // RVA just past the last DLL code block executed (the returning
    // instruction of the last call ends there).
    std::uint32_t LastBlockEndRva() const { return cpu_.LastBlockEnd() - Base(); }
    // Instructions executed inside the DLL's image so far (load included);
    // always 0 unless ProcessOptions::countInstructions was set.
    std::uint64_t ImageInstructions() const { return cpu_.InstructionsCounted(); }

    const PeImage& Image() const { return dll_.image; }
    std::uint32_t Base() const { return dll_.base; }
    // What the DLL printed (the C runtime's messages to stderr).
    const std::string& ConsoleOutput() const { return console_; }
    void ClearConsoleOutput() { console_.clear(); }

    // --- what the stand-ins are handed ---------------------------------------
    Cpu& cpu() { return cpu_; }
    GuestHeap& heap() { return heap_; }
    void WriteOutput(std::string_view text) { console_.append(text); }
    std::uint32_t LastError();
    void SetLastError(std::uint32_t code);
    // Guest address to call for a stand-in (GetProcAddress on system DLLs).
    std::uint32_t TrapFor(const StandIn& standIn);
    // Calls guest code (cdecl) from inside a stand-in, returns EAX.
    std::uint32_t CallGuestCdecl(std::uint32_t function, const std::vector<std::uint32_t>& args = {});
    // GetModuleHandle / LoadLibrary: the DLL's base, a system DLL's handle,
    // or 0. GetProcAddress: an export's or stand-in's address, or 0.
    std::uint32_t ModuleHandle(const std::string& name) const;
    std::uint32_t ProcAddress(std::uint32_t module, const std::string& name, std::uint32_t ordinal);
    // VirtualQuery / VirtualProtect on the image pages. Windows PAGE_* values.
    std::uint32_t PageProtection(std::uint32_t address, std::uint32_t* regionBase, std::uint32_t* regionSize,
                                 std::uint32_t* allocationBase, std::uint32_t* type);
    bool ChangeProtection(std::uint32_t address, std::uint32_t size, std::uint32_t protection,
                          std::uint32_t* old);
    // Names a guest address: export+offset inside the DLL, a stand-in, ...
    std::string Describe(std::uint32_t address) const;

private:
    void SetUpThread();
    std::uint32_t ResolveImport(const PeImport& import);
    void RunInitializers(std::uint32_t reason);
    std::uint32_t CallChecked(std::uint32_t function, const std::vector<std::uint32_t>& args,
                              const std::string& what, bool calleeCleans);
    void OnTrap(int index);

    Cpu cpu_;
    GuestHeap heap_;
    ProtectionMap protection_;                      // image pages
    std::vector<const StandIn*> traps_;             // trap index -> stand-in
    std::map<const StandIn*, std::uint32_t> trapAddress_;
    MappedImage dll_;
    std::string console_;
    bool attached_ = false;
};

}  // namespace orvel::emu
