// One emulated Windows process: a thread block, a stack, a heap, and the
// modules mapped in it. Either one DLL (the DLL tests and tools: its imports
// bound to stand-ins) or a console program with the DLLs it needs, found in
// the folders it is given or its own, each mapped, relocated, bound the same
// way and initialised in dependency order.
//
// Attach/Detach run the TLS callbacks and entry points the way the Windows
// loader does; CallExport calls an export of the DLL with the standard calling
// convention and checks the callee's stack clean-up; RunProgram runs a
// program's C runtime start-up until it exits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "guest_heap.h"
#include "pe_image.h"
#include "protection_map.h"
#include "stand_ins.h"
#include "x86_cpu.h"

namespace orvel::emu {

struct ProcessOptions {
    std::uint32_t imageBase = 0;      // 0: a base other than the preferred one
    bool countInstructions = false;   // count the instructions executed inside the image
};

// What a program is given and where its DLLs come from.
struct ProgramOptions {
    std::vector<std::string> dllDirs;      // searched first, in order; then the program's own folder
    std::vector<std::string> arguments;    // argv[1...]; argv[0] is the program's path
    std::vector<std::string> environment;  // "NAME=value"
    // Where its standard output (1) and error (2) go; by default into ConsoleOutput().
    std::function<void(int stream, std::string_view text)> output;
};

// A mapped image.
struct Module {
    PeImage image;
    std::string path;
    std::string name;           // file name, lower case: how imports and GetModuleHandle find it
    std::uint32_t base = 0;
    bool attached = false;
};

// The C runtime's exit, ExitProcess and friends end a program with this;
// RunProgram catches it. (A DLL that ends the process is a GuestFault.)
struct ProcessExit {
    std::uint32_t code;
};

class Process {
public:
    // Throws LoadError when the file is not a PE32 i386 DLL, cannot be
    // relocated, or imports something without a stand-in.
    explicit Process(const std::string& dllPath, ProcessOptions options = {});
    Process(PeImage image, const std::string& dllPath, ProcessOptions options = {});
    // A console program and the DLLs it imports. LoadError as above, and when
    // an imported DLL is neither found nor stood in for.
    static std::unique_ptr<Process> ForProgram(const std::string& exePath, ProgramOptions options);
    ~Process();

    void Attach();  // DLL_PROCESS_ATTACH; GuestFault if DllMain returns FALSE
    void Detach();  // DLL_PROCESS_DETACH, then the process-exit handlers
    // A program: attaches its DLLs, runs its start-up and main, detaches the
    // DLLs at exit, and returns the exit code. GuestFault if it crashes.
    std::uint32_t RunProgram();

    std::uint32_t CallExport(const std::string& name, const std::vector<std::uint32_t>& args);
    std::uint32_t CallExport(std::uint32_t ordinal, const std::vector<std::uint32_t>& args);
    // RVA just past the last DLL code block executed (the returning
    // instruction of the last call ends there).
    std::uint32_t LastBlockEndRva() const { return cpu_.LastBlockEnd() - Base(); }
    // Instructions executed inside the DLL's image so far (load included);
    // always 0 unless ProcessOptions::countInstructions was set.
    std::uint64_t ImageInstructions() const { return cpu_.InstructionsCounted(); }

    // The DLL, or the program.
    const PeImage& Image() const { return modules_.front()->image; }
    std::uint32_t Base() const { return modules_.front()->base; }
    const std::vector<std::unique_ptr<Module>>& Modules() const { return modules_; }
    bool IsProgram() const { return program_ != nullptr; }
    const std::string& ConsoleOutput() const { return console_; }
    void ClearConsoleOutput() { console_.clear(); }

    // --- what the stand-ins are handed ---------------------------------------
    Cpu& cpu() { return cpu_; }
    GuestHeap& heap() { return heap_; }
    StandInState& standIns() { return standIns_; }
    const ProgramOptions* program() const { return program_.get(); }
    // Standard output (1) or error (2) of the process.
    void WriteOutput(int stream, std::string_view text);
    void AddExitHandler(std::uint32_t function) { exitHandlers_.push_back(function); }
    // msvcrt's exit handlers, last registered first (exit, _cexit, unload).
    void RunExitHandlers();
    std::uint32_t LastError();
    void SetLastError(std::uint32_t code);
    // Guest address to call for a stand-in (GetProcAddress on system DLLs).
    std::uint32_t TrapFor(const StandIn& standIn);
    // Calls guest code (cdecl) from inside a stand-in, returns EAX.
    std::uint32_t CallGuestCdecl(std::uint32_t function, const std::vector<std::uint32_t>& args = {});
    // GetModuleHandle / LoadLibrary: a mapped module's base, a system DLL's
    // handle, or 0. GetProcAddress: an export's or stand-in's address, or 0.
    std::uint32_t ModuleHandle(const std::string& name) const;
    std::uint32_t ProcAddress(std::uint32_t module, const std::string& name, std::uint32_t ordinal);
    // VirtualQuery / VirtualProtect on the image pages. Windows PAGE_* values.
    std::uint32_t PageProtection(std::uint32_t address, std::uint32_t* regionBase, std::uint32_t* regionSize,
                                 std::uint32_t* allocationBase, std::uint32_t* type);
    bool ChangeProtection(std::uint32_t address, std::uint32_t size, std::uint32_t protection,
                          std::uint32_t* old);
    // Names a guest address: export+offset inside a module, a stand-in, ...
    std::string Describe(std::uint32_t address) const;

private:
    Process(std::unique_ptr<ProgramOptions> program);
    Module& Map(PeImage image, const std::string& path, std::uint32_t base);
    void BindImports(Module& module, std::vector<std::uint8_t>& memory);
    std::uint32_t ResolveImport(const Module& importer, const PeImport& import);
    Module* LoadDependency(const std::string& dll);
    void SetUpThread();
    void SetUpTls(const Module& module);
    void RunInitializers(Module& module, std::uint32_t reason);
    void AttachDlls();
    void DetachDlls();
    const Module* ModuleAt(std::uint32_t address) const;
    std::uint32_t NextFreeBase(std::uint32_t size) const;
    std::uint32_t CallChecked(std::uint32_t function, const std::vector<std::uint32_t>& args,
                              const std::string& what, bool calleeCleans);
    void OnTrap(int index);

    std::unique_ptr<ProgramOptions> program_;  // null for a DLL alone
    Cpu cpu_;
    GuestHeap heap_;
    std::vector<std::unique_ptr<Module>> modules_;  // the DLL or program first
    std::vector<Module*> initOrder_;                // DLLs, dependencies first
    std::vector<const StandIn*> traps_;             // trap index -> stand-in
    std::map<const StandIn*, std::uint32_t> trapAddress_;
    ProtectionMap protection_;                      // image pages
    StandInState standIns_;
    std::string console_;                           // standard output and error, when not sent elsewhere
    std::vector<std::uint32_t> exitHandlers_;       // msvcrt atexit/_onexit, run at process end
    int tlsModules_ = 0;                            // modules with a TLS block so far
    bool attached_ = false;
};

}  // namespace orvel::emu
