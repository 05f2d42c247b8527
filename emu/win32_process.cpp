#include "win32_process.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "emu_error.h"
#include "guest_layout.h"

namespace orvel::emu {

namespace {

constexpr std::uint32_t kProcessAttach = 1, kProcessDetach = 0;

// Windows page protections and memory types (VirtualQuery).
constexpr std::uint32_t kPageNoAccess = 0x01, kPageReadOnly = 0x02, kPageReadWrite = 0x04, kPageWriteCopy = 0x08,
                        kPageExecute = 0x10, kPageExecuteRead = 0x20, kPageExecuteReadWrite = 0x40,
                        kPageExecuteWriteCopy = 0x80;
constexpr std::uint32_t kMemImage = 0x1000000, kMemPrivate = 0x20000;

// Unicorn protection for a Windows one; read is implied by any access.
int UnicornProtection(std::uint32_t page) {
    switch (page & 0xFF) {
        case kPageNoAccess: return 0;
        case kPageReadOnly: return 1;
        case kPageReadWrite:
        case kPageWriteCopy: return 3;
        case kPageExecute:
        case kPageExecuteRead: return 5;
        case kPageExecuteReadWrite:
        case kPageExecuteWriteCopy: return 7;
        default: return -1;
    }
}

std::uint32_t SectionProtection(std::uint32_t characteristics) {
    bool x = characteristics & pe::kScnExecute, w = characteristics & pe::kScnWrite;
    if (x) return w ? kPageExecuteReadWrite : kPageExecuteRead;
    return w ? kPageWriteCopy : kPageReadOnly;
}

std::uint32_t PageUp(std::uint32_t v) { return (v + layout::kPage - 1) & ~(layout::kPage - 1); }
std::uint64_t PageUp64(std::uint64_t v) { return (v + layout::kPage - 1) & ~std::uint64_t(layout::kPage - 1); }

std::uint32_t ChooseBase(const PeImage& image, std::uint32_t requested) {
    if (requested) return requested;
    for (std::uint32_t base : layout::kImageBases)
        if (base != image.imageBase) return base;
    return layout::kImageBases[0];
}

// Private regions VirtualQuery reports outside the image.
struct Region {
    std::uint32_t begin, end;
};
constexpr Region kPrivateRegions[] = {{layout::kStackLimit, layout::kStackBase},
                                      {layout::kHeap, layout::kHeap + layout::kHeapSize},
                                      {layout::kTeb, layout::kPeb + layout::kPage}};

// What an image may not overlap: the stack, heap, stand-ins and thread block.
constexpr Region kReserved[] = {{0, layout::kStackBase},
                                {layout::kHeap, layout::kHeap + layout::kHeapSize},
                                {layout::kStandInCode, 0xFFFFFFFFu}};

bool Overlaps(std::uint64_t begin, std::uint64_t end, std::uint64_t otherBegin, std::uint64_t otherEnd) {
    return begin < otherEnd && otherBegin < end;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// "C:\x\Orvel.DLL" -> "orvel.dll"; a name without extension gets ".dll".
std::string ModuleKey(const std::string& name) {
    std::string key = Lower(name.substr(name.find_last_of("\\/") + 1));
    if (key.find('.') == std::string::npos) key += ".dll";
    return key;
}

// The file `dll` in `dir`, matched without regard to case as Windows does; "" if none.
std::string FindFile(const std::string& dir, const std::string& dll) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, error))
        if (Lower(entry.path().filename().string()) == ModuleKey(dll) && entry.is_regular_file(error))
            return entry.path().string();
    return "";
}

}  // namespace

std::uint32_t StandInArgs::operator[](int index) const { return process_.cpu().Read32(AddressOf(index)); }

Process::Process(const std::string& dllPath, ProcessOptions options)
    : Process(PeImage::FromFile(dllPath), dllPath, options) {}

Process::Process(PeImage image, const std::string& dllPath, ProcessOptions options)
    : Process(std::unique_ptr<ProgramOptions>()) {
    cpu_.Map(layout::kExeBase, layout::kPage, 1);  // the host program's module handle
    cpu_.Write(layout::kExeBase, "MZ", 2);
    const std::uint32_t base = ChooseBase(image, options.imageBase);
    Module& dll = Map(std::move(image), dllPath, base);
    initOrder_.push_back(&dll);
    const std::uint32_t end = dll.base + PageUp(dll.image.sizeOfImage);
    cpu_.TrackBlocks(dll.base, end);
    if (options.countInstructions) cpu_.CountInstructions(dll.base, end);
}

Process::Process(std::unique_ptr<ProgramOptions> program)
    : program_(std::move(program)), cpu_(layout::kTeb), heap_(cpu_, layout::kHeap, layout::kHeapSize) {
    cpu_.onTrap = [this](int index) { OnTrap(index); };
    cpu_.describe = [this](std::uint32_t address) { return Describe(address); };
    SetUpThread();
    PrepareMsvcrtData(*this);
}

Process::~Process() = default;

std::unique_ptr<Process> Process::ForProgram(const std::string& exePath, ProgramOptions options) {
    PeImage image = PeImage::FromFile(exePath, PeKind::Exe);
    std::unique_ptr<Process> process(new Process(std::make_unique<ProgramOptions>(std::move(options))));
    process->cpu_.UnlimitedTraps();
    // A program goes where it was linked to go when that place is free.
    std::uint64_t end = std::uint64_t(image.imageBase) + PageUp(image.sizeOfImage);
    bool free = image.imageBase % layout::kPage == 0;
    for (const Region& r : kReserved) free = free && !Overlaps(image.imageBase, end, r.begin, r.end);
    const std::uint32_t base = free ? image.imageBase : process->NextFreeBase(PageUp(image.sizeOfImage));
    const Module& exe = process->Map(std::move(image), exePath, base);
    process->cpu_.Write32(layout::kPeb + layout::kPebImageBase, exe.base);
    return process;
}

std::uint32_t Process::NextFreeBase(std::uint32_t size) const {
    constexpr std::uint32_t kGranularity = 0x10000;  // where Windows starts allocations
    std::uint64_t base = layout::kImageBases[0];
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& m : modules_) {
            std::uint64_t end = m->base + std::uint64_t(PageUp(m->image.sizeOfImage));
            if (Overlaps(base, base + size, m->base, end)) {
                base = (end + kGranularity - 1) / kGranularity * kGranularity;
                moved = true;
            }
        }
    }
    if (base + size > layout::kStandInCode) throw LoadError("no room left in the address space for another image");
    return std::uint32_t(base);
}

void Process::SetUpThread() {
    cpu_.Map(layout::kStackLimit, layout::kStackBase - layout::kStackLimit, 3);
    cpu_.SetEsp(layout::kStackBase - 64);  // a little zeroed room above the first frame
    cpu_.Map(layout::kTeb, 2 * layout::kPage, 3);
    const std::pair<std::uint32_t, std::uint32_t> teb[] = {
        {0x00, 0xFFFFFFFFu},  // end of the exception handler chain
        {layout::kTebStackBase, layout::kStackBase},
        {layout::kTebStackLimit, layout::kStackLimit},
        {layout::kTebSelf, layout::kTeb},
        {layout::kTebProcessId, layout::kProcessId},
        {layout::kTebThreadId, layout::kThreadId},
        {layout::kTebPeb, layout::kPeb},
    };
    for (auto [offset, value] : teb) cpu_.Write32(layout::kTeb + offset, value);
    cpu_.Write32(layout::kPeb + layout::kPebImageBase, layout::kExeBase);
    cpu_.Write32(layout::kPeb + layout::kPebProcessHeap, layout::kHeap);
    // The thread's array of TLS blocks, one slot per module with TLS data.
    const std::uint32_t blocks = heap_.Allocate(4 * layout::kTlsModuleCount, true);
    cpu_.Write32(layout::kTeb + layout::kTebTlsPointer, blocks);
}

Module& Process::Map(PeImage image, const std::string& path, std::uint32_t base) {
    auto owned = std::make_unique<Module>();
    Module& m = *owned;
    m.image = std::move(image);
    m.path = path;
    m.name = ModuleKey(path);
    m.base = base;
    const PeImage& img = m.image;
    const std::uint32_t size = PageUp(img.sizeOfImage);  // at most 64 MB: no wrap-around
    if (base % layout::kPage) throw LoadError("image base " + Hex(base) + " is not page aligned");
    for (const Region& r : kReserved)
        if (Overlaps(base, std::uint64_t(base) + size, r.begin, r.end))
            throw LoadError(m.name + " at " + Hex(base) + " (" + Hex(size) + " bytes) would overlap the process's own memory");
    if (!img.hasRelocationDirectory && base != img.imageBase)
        throw LoadError("image has no base relocations, so it cannot be mapped away from " + Hex(img.imageBase));
    modules_.push_back(std::move(owned));  // before its imports: a DLL that imports back finds it

    // Built on the host as far as anything but zeros goes (file data, fixups,
    // import slots); the CPU emulator's fresh memory is zero past that.
    const auto& file = img.Bytes();
    const std::uint32_t headers = std::uint32_t(std::min<std::size_t>({img.sizeOfHeaders, file.size(), size}));
    std::uint64_t extent = headers;
    for (const auto& s : img.sections)
        extent = std::max<std::uint64_t>(extent, s.rva + std::uint64_t(s.virtualSize ? std::min(s.rawSize, s.virtualSize) : s.rawSize));
    for (std::uint32_t rva : img.relocations) extent = std::max<std::uint64_t>(extent, rva + 4ull);
    for (const auto& imp : img.imports) extent = std::max<std::uint64_t>(extent, imp.iatRva + 4ull);
    std::vector<std::uint8_t> memory(std::min<std::uint64_t>(size, PageUp64(extent)), 0);
    std::copy_n(file.begin(), headers, memory.begin());
    for (const auto& s : img.sections) {
        // The reader checked raw data against the file and the span against SizeOfImage.
        std::uint32_t n = s.virtualSize ? std::min(s.rawSize, s.virtualSize) : s.rawSize;
        std::copy_n(file.begin() + s.rawOffset, n, memory.begin() + s.rva);
    }
    std::uint32_t delta = base - img.imageBase;
    for (std::uint32_t rva : img.relocations) {
        if (std::uint64_t(rva) + 4 > memory.size()) throw LoadError("base relocation at " + Hex(rva) + " outside the image");
        std::uint32_t v;
        std::memcpy(&v, &memory[rva], 4);
        v += delta;
        std::memcpy(&memory[rva], &v, 4);
    }
    BindImports(m, memory);

    // Headers read-only, each section as it asks. Each range is a region of
    // its own: changing the protection of part of a region makes the CPU
    // emulator copy all of it, which for a large image costs seconds.
    protection_.Set(base, base + size, kPageReadOnly);
    for (const auto& s : img.sections) {
        std::uint64_t end = std::min<std::uint64_t>(size, PageUp64(std::uint64_t(s.rva) + std::max(s.virtualSize, s.rawSize)));
        std::uint64_t begin = s.rva & ~(layout::kPage - 1);
        if (begin < end) protection_.Set(base + std::uint32_t(begin), base + std::uint32_t(end), SectionProtection(s.characteristics));
    }
    protection_.ForEach([&](const ProtectionMap::Range& r) {
        if (r.begin < base || r.end > base + size) return;
        cpu_.Map(r.begin, r.end - r.begin, 7);
        const std::uint32_t offset = r.begin - base;
        if (offset < memory.size())
            cpu_.Write(r.begin, memory.data() + offset, std::min<std::size_t>(r.end - r.begin, memory.size() - offset));
        cpu_.Protect(r.begin, r.end - r.begin, UnicornProtection(r.protection));
    });
    SetUpTls(m);
    return m;
}

void Process::BindImports(Module& m, std::vector<std::uint8_t>& memory) {
    for (const auto& imp : m.image.imports) {
        std::uint32_t address = ResolveImport(m, imp);
        if (std::uint64_t(imp.iatRva) + 4 > memory.size())
            throw LoadError("import slot outside the image: " + imp.Label());
        std::memcpy(&memory[imp.iatRva], &address, 4);
    }
}

std::uint32_t Process::ResolveImport(const Module& importer, const PeImport& imp) {
    if (Module* dll = program_ ? LoadDependency(imp.dll) : nullptr) {
        const PeExport* e = imp.name.empty() ? dll->image.FindExport(imp.ordinal) : dll->image.FindExport(imp.name);
        if (!e) throw LoadError(importer.name + " imports " + imp.Label() + ", which " + dll->path + " does not export");
        if (e->forwarded) throw LoadError(importer.name + " imports " + imp.Label() + ", a forwarded export (not supported)");
        return dll->base + e->rva;
    }
    const StandIn* s = imp.name.empty() ? nullptr : FindStandIn(imp.dll, imp.name);
    if (!s) {
        std::string where;
        if (program_)
            where = " (needed by " + importer.name +
                    (IsSystemDll(ModuleKey(imp.dll)) ? ")" : "; " + imp.dll + " is neither found nor stood in for)");
        throw LoadError("no stand-in for " + imp.Label() + where);
    }
    return s->kind == CallKind::Data ? s->function(*this, StandInArgs(*this, 0)) : TrapFor(*s);
}

Module* Process::LoadDependency(const std::string& dll) {
    const std::string key = ModuleKey(dll);
    if (IsSystemDll(key)) return nullptr;  // the system DLLs are always the stand-ins
    for (const auto& m : modules_)
        if (m->name == key) return m.get();
    std::vector<std::string> dirs = program_->dllDirs;
    const std::string& exe = modules_.front()->path;
    dirs.push_back(exe.find('/') == std::string::npos ? "." : exe.substr(0, exe.rfind('/')));
    for (const std::string& dir : dirs) {
        const std::string path = FindFile(dir, dll);
        if (path.empty()) continue;
        PeImage image;
        try {
            image = PeImage::FromFile(path);
        } catch (const LoadError& e) {
            throw LoadError(path + ": " + e.what());
        }
        const std::uint32_t size = PageUp(image.sizeOfImage);
        Module& m = Map(std::move(image), path, NextFreeBase(size));
        initOrder_.push_back(&m);  // after the DLLs it imports, which Map loaded first
        return &m;
    }
    return nullptr;
}

std::uint32_t Process::TrapFor(const StandIn& s) {
    auto it = trapAddress_.find(&s);
    if (it != trapAddress_.end()) return it->second;
    std::uint32_t address = cpu_.AddTrap();
    traps_.push_back(&s);
    trapAddress_[&s] = address;
    return address;
}

void Process::SetUpTls(const Module& m) {
    if (!m.image.tls) return;
    // The reader checked every address against the image and the block's size.
    auto relocated = [&](std::uint32_t va) { return va - m.image.imageBase + m.base; };
    const PeTls& t = *m.image.tls;
    if (tlsModules_ == layout::kTlsModuleCount) throw LoadError("more than " + std::to_string(tlsModules_) + " modules with TLS");
    const std::uint32_t index = std::uint32_t(tlsModules_++);
    const std::uint32_t rawSize = t.rawEnd - t.rawStart;
    const std::uint64_t blockSize = std::uint64_t(rawSize) + t.zeroFill;
    const std::uint32_t block = blockSize > layout::kHeapSize ? 0 : heap_.Allocate(std::uint32_t(blockSize), true);
    if (!block) throw LoadError("the TLS block of " + m.name + " (" + Hex(blockSize) + " bytes) does not fit the heap");
    std::vector<std::uint8_t> data(rawSize);
    cpu_.Read(relocated(t.rawStart), data.data(), rawSize);
    cpu_.Write(block, data.data(), rawSize);
    cpu_.Write32(cpu_.Read32(layout::kTeb + layout::kTebTlsPointer) + 4 * index, block);
    if (t.indexAddress) {
        // The module's TLS index, written past page protection as the loader does.
        std::uint32_t indexAt = relocated(t.indexAddress);
        std::uint32_t page = indexAt & ~(layout::kPage - 1);
        auto range = protection_.RunAt(page);
        if (!range) throw LoadError("TLS index address outside the image");
        cpu_.Protect(page, layout::kPage, 7);
        cpu_.Write32(indexAt, index);
        cpu_.Protect(page, layout::kPage, UnicornProtection(range->protection));
    }
}

void Process::Attach() {
    AttachDlls();
    attached_ = true;
}

void Process::AttachDlls() {
    for (Module* m : initOrder_) {
        RunInitializers(*m, kProcessAttach);
        m->attached = true;
    }
}

void Process::DetachDlls() {
    for (auto it = initOrder_.rbegin(); it != initOrder_.rend(); ++it) {
        if (!(*it)->attached) continue;
        (*it)->attached = false;
        RunInitializers(**it, kProcessDetach);
    }
}

void Process::Detach() {
    if (!attached_) return;
    attached_ = false;
    DetachDlls();
    // The process ends with the DLL: handlers registered with msvcrt run now, last first.
    RunExitHandlers();
}

void Process::RunExitHandlers() {
    while (!exitHandlers_.empty()) {
        std::uint32_t handler = exitHandlers_.back();
        exitHandlers_.pop_back();
        CallChecked(handler, {}, "exit handler " + Describe(handler), false);
    }
}

std::uint32_t Process::RunProgram() {
    if (!program_) throw GuestFault("RunProgram on a DLL");
    Module& exe = *modules_.front();
    std::uint32_t code;
    try {
        AttachDlls();
        attached_ = true;
        RunInitializers(exe, kProcessAttach);
        // Returning from the entry point ends the process with its result.
        code = cpu_.Call(exe.base + exe.image.entryRva, {}).eax;
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    cpu_.SetEsp(layout::kStackBase - 64);  // exit unwound nothing: start the detach calls afresh
    attached_ = false;
    DetachDlls();
    return code;
}

void Process::RunInitializers(Module& m, std::uint32_t reason) {
    constexpr int kMaxCallbacks = 1024;
    const char* phase = reason == kProcessAttach ? "process attach" : "process detach";
    const PeImage& img = m.image;
    if (img.tls && img.tls->callbacks) {
        std::uint32_t list = img.tls->callbacks - img.imageBase + m.base;
        int n = 0;
        for (std::uint32_t callback; (callback = cpu_.Read32(list)) != 0; list += 4) {
            if (++n > kMaxCallbacks) throw GuestFault("TLS callback list of " + m.name + " does not end");
            CallChecked(callback, {m.base, reason, 0}, std::string("TLS callback at ") + Describe(callback) +
                        " for " + phase, true);
        }
    }
    if (!img.entryRva || !(img.characteristics & pe::kFileDll)) return;  // a program's entry is run by RunProgram
    std::uint32_t ok = CallChecked(m.base + img.entryRva, {m.base, reason, 0},
                                   std::string("entry point") + (program_ ? " of " + m.name : "") + " for " + phase,
                                   true);
    if (reason == kProcessAttach && !ok) {
        RunInitializers(m, kProcessDetach);  // as the loader does before failing the load
        throw GuestFault("the entry point" + (program_ ? " of " + m.name : std::string()) +
                         " refused process attach (returned FALSE)");
    }
}

std::uint32_t Process::CallChecked(std::uint32_t function, const std::vector<std::uint32_t>& args,
                                   const std::string& what, bool calleeCleans) {
    Cpu::CallResult r = cpu_.Call(function, args);
    std::int64_t expected = calleeCleans ? 4 * std::int64_t(args.size()) : 0;
    if (r.bytesRemoved != expected)
        throw GuestFault(what + " removed " + std::to_string(r.bytesRemoved) + " bytes of arguments from the stack, " +
                         "expected " + std::to_string(expected) + " (stack imbalance)");
    return r.eax;
}

std::uint32_t Process::CallExport(const std::string& name, const std::vector<std::uint32_t>& args) {
    const PeExport* e = Image().FindExport(name);
    if (!e || e->forwarded) throw GuestFault("the DLL has no export named " + name);
    return CallChecked(Base() + e->rva, args, name, true);
}

std::uint32_t Process::CallExport(std::uint32_t ordinal, const std::vector<std::uint32_t>& args) {
    const PeExport* e = Image().FindExport(ordinal);
    if (!e || e->forwarded) throw GuestFault("the DLL has no export with ordinal " + std::to_string(ordinal));
    std::string what = "export #" + std::to_string(ordinal) + (e->name.empty() ? "" : " (" + e->name + ")");
    return CallChecked(Base() + e->rva, args, what, true);
}

std::uint32_t Process::CallGuestCdecl(std::uint32_t function, const std::vector<std::uint32_t>& args) {
    return CallChecked(function, args, "callback " + Describe(function), false);
}

void Process::OnTrap(int index) {
    const StandIn& s = *traps_.at(index);
    std::uint32_t esp = cpu_.Esp();
    std::uint32_t returnAddress = cpu_.Read32(esp);
    std::uint32_t result;
    try {
        result = s.function(*this, StandInArgs(*this, esp));
    } catch (const GuestFault& f) {
        throw GuestFault(std::string(f.what()) + "\n  in " + s.dll + "!" + s.name + " called from " +
                         Describe(returnAddress));
    }
    cpu_.SetEax(result);
    cpu_.SetEsp(esp + 4 + (s.kind == CallKind::Stdcall ? 4 * std::uint32_t(s.argCount) : 0));
    cpu_.SetEip(returnAddress);
}

std::uint32_t Process::LastError() { return cpu_.Read32(layout::kTeb + layout::kTebLastError); }
void Process::SetLastError(std::uint32_t code) { cpu_.Write32(layout::kTeb + layout::kTebLastError, code); }

void Process::WriteOutput(int stream, std::string_view text) {
    if (program_ && program_->output) program_->output(stream, text);
    else console_.append(text);
}

const Module* Process::ModuleAt(std::uint32_t address) const {
    for (const auto& m : modules_)
        if (address >= m->base && address - m->base < m->image.sizeOfImage) return m.get();
    return nullptr;
}

std::uint32_t Process::ModuleHandle(const std::string& name) const {
    const std::string key = ModuleKey(name);
    if (std::uint32_t system = SystemDllHandle(key)) return system;
    for (const auto& m : modules_)
        if (m->name == key || (!m->image.exportDllName.empty() && ModuleKey(m->image.exportDllName) == key))
            return m->base;
    if (key == "orvel_simdriver.dll") return layout::kSimDriverHandle;  // none loaded: the host's simulated board
    return 0;
}

std::uint32_t Process::ProcAddress(std::uint32_t module, const std::string& name, std::uint32_t ordinal) {
    for (const auto& m : modules_) {
        if (m->base != module) continue;
        const PeExport* e = name.empty() ? m->image.FindExport(ordinal) : m->image.FindExport(name);
        return e && !e->forwarded ? m->base + e->rva : 0;
    }
    const char* standInDll = module == layout::kSimDriverHandle ? "orvel_simdriver.dll" : SystemDllAt(module);
    if (!name.empty() && standInDll) {
        const StandIn* s = FindStandIn(standInDll, name);
        if (s) return s->kind == CallKind::Data ? s->function(*this, StandInArgs(*this, 0)) : TrapFor(*s);
    }
    return 0;
}

std::string Process::Describe(std::uint32_t address) const {
    if (const Module* m = ModuleAt(address))
        return (program_ ? m->name : std::string("DLL")) + " " + m->image.DescribeRva(address - m->base);
    if (address >= layout::kStandInCode && address < layout::kStandInCode + layout::kStandInCodeSize) {
        std::size_t index = (address - layout::kStandInCode) / Cpu::kTrapSize;
        if (index < traps_.size()) return std::string("stand-in ") + traps_[index]->dll + "!" + traps_[index]->name;
    }
    if (address >= layout::kReturnTraps && address < layout::kReturnTraps + layout::kPage) return "return to host";
    return program_ ? "outside every module" : "outside the DLL";
}

std::uint32_t Process::PageProtection(std::uint32_t address, std::uint32_t* regionBase, std::uint32_t* regionSize,
                                      std::uint32_t* allocationBase, std::uint32_t* type) {
    std::uint32_t page = address & ~(layout::kPage - 1);
    if (auto run = protection_.RunAt(address)) {
        const Module* m = ModuleAt(address);
        *regionBase = page;
        *regionSize = run->end - page;
        *allocationBase = m ? m->base : page;
        *type = kMemImage;
        return run->protection;
    }
    for (const Region& r : kPrivateRegions) {
        if (address >= r.begin && address < r.end) {
            *regionBase = page;
            *regionSize = r.end - page;
            *allocationBase = r.begin;
            *type = kMemPrivate;
            return kPageReadWrite;
        }
    }
    *regionBase = page;
    *regionSize = layout::kPage;
    *allocationBase = 0;
    *type = 0;
    return 0;  // free
}

bool Process::ChangeProtection(std::uint32_t address, std::uint32_t size, std::uint32_t protection,
                               std::uint32_t* old) {
    int uc = UnicornProtection(protection);
    std::uint32_t first = address & ~(layout::kPage - 1);
    std::uint64_t end = PageUp64(std::uint64_t(address) + std::max<std::uint32_t>(size, 1));
    if (uc < 0 || end > 0xFFFFFFFFu) return false;
    if (!protection_.Covers(first, std::uint32_t(end))) return false;  // only image pages change protection here
    *old = protection_.RunAt(first)->protection;
    protection_.Set(first, std::uint32_t(end), protection);
    cpu_.Protect(first, std::uint32_t(end) - first, uc);
    return true;
}

}  // namespace orvel::emu
