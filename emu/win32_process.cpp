#include "win32_process.h"

#include <algorithm>
#include <cctype>

#include "emu_error.h"
#include "guest_layout.h"

namespace orvel::emu {

namespace {

// DllMain reason codes, passed to the TLS callbacks and to the entry point.
constexpr std::uint32_t kProcessAttach = 1, kProcessDetach = 0;
constexpr std::uint32_t kMemImage = 0x1000000, kMemPrivate = 0x20000;

// Private regions VirtualQuery reports outside the image.
struct Region {
    std::uint32_t begin, end;
};
// The stack, the heap, and the span from the TEB to the end of the PEB's page; PageProtection
// reports each of them as private read/write.
constexpr Region kPrivateRegions[] = {{layout::kStackLimit, layout::kStackBase},
                                      {layout::kHeap, layout::kHeap + layout::kHeapSize},
                                      {layout::kTeb, layout::kPeb + layout::kPage}};

// "C:\x\Orvel.DLL" -> "orvel.dll"; a name without extension gets ".dll".
std::string ModuleKey(const std::string& name) {
    // With no separator, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept.
    std::string key = name.substr(name.find_last_of("\\/") + 1);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Any dot counts as an extension: "kernel32" becomes "kernel32.dll", while "a.b" stays as it
    // is.
    if (key.find('.') == std::string::npos) key += ".dll";
    return key;
}

}  // namespace

std::uint32_t StandInArgs::operator[](int index) const { return process_.cpu().Read32(AddressOf(index)); }

Process::Process(const std::string& dllPath, ProcessOptions options)
    : Process(PeImage::FromFile(dllPath), dllPath, options) {}

Process::Process(PeImage image, const std::string& dllPath, ProcessOptions options)
    : cpu_(layout::kTeb), heap_(cpu_, layout::kHeap, layout::kHeapSize) {
    // Both hooks capture this, so the Process must stay at its construction address for as long as
    // the Cpu can call them.
    cpu_.onTrap = [this](int index) { OnTrap(index); };
    cpu_.describe = [this](std::uint32_t address) { return Describe(address); };
    // Order matters here. Thread setup allocates from the heap. MapImage binds imports through
    // ResolveImport, which creates traps. SetUpTls needs the mapped image in dll_.
    SetUpThread();
    PrepareMsvcrtData(*this);
    // A readable page whose address serves as the host program's module handle, beginning with
    // "MZ" as a module base does.
    cpu_.Map(layout::kExeBase, layout::kPage, 1);  // the host program's module handle
    cpu_.Write(layout::kExeBase, "MZ", 2);
    const std::uint32_t base = ChooseBase(image, options.imageBase);
    dll_ = MapImage(cpu_, protection_, std::move(image), dllPath, base,
                    [this](const PeImport& import) { return ResolveImport(import); });
    SetUpTls(cpu_, heap_, protection_, dll_);
    // The image span is rounded up to whole pages. Block tracking and the optional instruction
    // count cover only that span.
    const std::uint32_t end = dll_.base + PageUp(dll_.image.sizeOfImage);
    cpu_.TrackBlocks(dll_.base, end);
    if (options.countInstructions) cpu_.CountInstructions(dll_.base, end);
}

Process::~Process() = default;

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
    // The PEB's image base names the host program, not the DLL.
    cpu_.Write32(layout::kPeb + layout::kPebImageBase, layout::kExeBase);
    cpu_.Write32(layout::kPeb + layout::kPebProcessHeap, layout::kHeap);
    // The thread's array of TLS blocks: the DLL's is the one.
    const std::uint32_t blocks = heap_.Allocate(4, true);
    cpu_.Write32(layout::kTeb + layout::kTebTlsPointer, blocks);
}

std::uint32_t Process::ResolveImport(const PeImport& imp) {
    const StandIn* s = imp.name.empty() ? nullptr : FindStandIn(imp.dll, imp.name);
    if (!s) throw LoadError("no stand-in for " + imp.Label());
    return s->kind == CallKind::Data ? s->function(*this, StandInArgs(*this, 0)) : TrapFor(*s);
}

std::uint32_t Process::TrapFor(const StandIn& s) {
    auto it = trapAddress_.find(&s);
    if (it != trapAddress_.end()) return it->second;
    std::uint32_t address = cpu_.AddTrap();
    traps_.push_back(&s);
    trapAddress_[&s] = address;
    return address;
}

void Process::Attach() {
    // attached_ is set only after the initializers succeed, so after a failed attach, Detach does
    // nothing.
    RunInitializers(kProcessAttach);
    attached_ = true;
}

void Process::Detach() {
    if (!attached_) return;
    // The flag is cleared before running, so a detach that throws is not run a second time.
    attached_ = false;
    RunInitializers(kProcessDetach);
}

void Process::RunInitializers(std::uint32_t reason) {
    constexpr int kMaxCallbacks = 1024;
    const char* phase = reason == kProcessAttach ? "process attach" : "process detach";
    const PeImage& img = dll_.image;
    // TLS callbacks run before the entry point, for attach and for detach alike.
    if (img.tls && img.tls->callbacks) {
        // The directory holds an address relative to the preferred base. With callbacks at
        // 0x10005000, a preferred base of 0x10000000 and an actual base of 0x20000000, the list is
        // at 0x20005000.
        std::uint32_t list = img.tls->callbacks - img.imageBase + dll_.base;
        int n = 0;
        for (std::uint32_t callback; (callback = cpu_.Read32(list)) != 0; list += 4) {
            // A list with no zero entry within 1024 entries is refused, rather than followed on
            // through memory.
            if (++n > kMaxCallbacks) throw GuestFault("TLS callback list of the DLL does not end");
            // Called stdcall with (module, reason, 0), so 12 bytes must come off the stack.
            CallChecked(callback, {dll_.base, reason, 0},
                        std::string("TLS callback at ") + Describe(callback) + " for " + phase, true);
        }
    }
    if (!img.entryRva) return;
    std::uint32_t ok = CallChecked(dll_.base + img.entryRva, {dll_.base, reason, 0}, std::string("entry point for ") + phase,
                                   true);
    if (reason == kProcessAttach && !ok) {
        // This detach pass reruns the TLS callbacks and the entry point with reason 0 before the
        // fault is raised; attached_ stays false.
        RunInitializers(kProcessDetach);  // as the loader does before failing the load
        throw GuestFault("the entry point refused process attach (returned FALSE)");
    }
}

std::uint32_t Process::CallChecked(std::uint32_t function, const std::vector<std::uint32_t>& args,
                                   const std::string& what, bool calleeCleans) {
    Cpu::CallResult r = cpu_.Call(function, args);
    // A stdcall callee must pop 4 bytes per argument, e.g. 12 for three arguments; a cdecl callee
    // pops none.
    std::int64_t expected = calleeCleans ? 4 * std::int64_t(args.size()) : 0;
    if (r.bytesRemoved != expected)
        throw GuestFault(what + " removed " + std::to_string(r.bytesRemoved) + " bytes of arguments from the stack, " +
                         "expected " + std::to_string(expected) + " (stack imbalance)");
    return r.eax;
}

std::uint32_t Process::CallExport(const std::string& name, const std::vector<std::uint32_t>& args) {
    const PeExport* e = Image().FindExport(name);
    // A forwarded export has no code in this image, so it counts as absent.
    if (!e || e->forwarded) throw GuestFault("the DLL has no export named " + name);
    return CallChecked(Base() + e->rva, args, name, true);
}

std::uint32_t Process::CallExport(std::uint32_t ordinal, const std::vector<std::uint32_t>& args) {
    const PeExport* e = Image().FindExport(ordinal);
    if (!e || e->forwarded) throw GuestFault("the DLL has no export with ordinal " + std::to_string(ordinal));
    // Fault messages name the ordinal, plus the export's name when it has one.
    std::string what = "export #" + std::to_string(ordinal) + (e->name.empty() ? "" : " (" + e->name + ")");
    return CallChecked(Base() + e->rva, args, what, true);
}

std::uint32_t Process::CallGuestCdecl(std::uint32_t function, const std::vector<std::uint32_t>& args) {
    return CallChecked(function, args, "callback " + Describe(function), false);
}

void Process::OnTrap(int index) {
    const StandIn& s = *traps_.at(index);
    std::uint32_t esp = cpu_.Esp();
    // At a trap, ESP points at the return address that the guest's call pushed, with the arguments
    // just above it.
    std::uint32_t returnAddress = cpu_.Read32(esp);
    std::uint32_t result;
    try {
        result = s.function(*this, StandInArgs(*this, esp));
    } catch (const GuestFault& f) {
        throw GuestFault(std::string(f.what()) + "\n  in " + s.dll + "!" + s.name + " called from " +
                         Describe(returnAddress));
    }
    cpu_.SetEax(result);
    // Pops the return address, plus the arguments for stdcall: four arguments give esp + 20.
    cpu_.SetEsp(esp + 4 + (s.kind == CallKind::Stdcall ? 4 * std::uint32_t(s.argCount) : 0));
    cpu_.SetEip(returnAddress);
}

std::uint32_t Process::LastError() { return cpu_.Read32(layout::kTeb + layout::kTebLastError); }
void Process::SetLastError(std::uint32_t code) { cpu_.Write32(layout::kTeb + layout::kTebLastError, code); }

std::uint32_t Process::ModuleHandle(const std::string& name) const {
    const std::string key = ModuleKey(name);
    // System DLL names are tried first, so they win over the DLL's own names.
    if (std::uint32_t system = SystemDllHandle(key)) return system;
    // The DLL answers both to the file name it was loaded from and to the name in its export
    // directory.
    if (key == ModuleKey(dll_.path) || (!dll_.image.exportDllName.empty() && ModuleKey(dll_.image.exportDllName) == key))
        return dll_.base;
    return 0;
}

std::uint32_t Process::ProcAddress(std::uint32_t module, const std::string& name, std::uint32_t ordinal) {
    // For the DLL, an empty name means lookup by ordinal. A forwarded export gives 0.
    if (module == dll_.base) {
        const PeExport* e = name.empty() ? dll_.image.FindExport(ordinal) : dll_.image.FindExport(name);
        return e && !e->forwarded ? dll_.base + e->rva : 0;
    }
    const char* standInDll = SystemDllAt(module);
    // System DLLs are looked up by name only, so an ordinal request returns 0.
    if (!name.empty() && standInDll) {
        const StandIn* s = FindStandIn(standInDll, name);
        if (s) return s->kind == CallKind::Data ? s->function(*this, StandInArgs(*this, 0)) : TrapFor(*s);
    }
    return 0;
}

std::string Process::Describe(std::uint32_t address) const {
    // The unsigned subtraction turns one comparison into a full range check, with no overflow near
    // the top of memory.
    if (address >= dll_.base && address - dll_.base < dll_.image.sizeOfImage)
        return "DLL " + dll_.image.DescribeRva(address - dll_.base);
    if (address >= layout::kStandInCode && address < layout::kStandInCode + layout::kStandInCodeSize) {
        // Trap slots past the ones handed out fall through to the generic answers below.
        std::size_t index = (address - layout::kStandInCode) / Cpu::kTrapSize;
        if (index < traps_.size()) return std::string("stand-in ") + traps_[index]->dll + "!" + traps_[index]->name;
    }
    if (address >= layout::kReturnTraps && address < layout::kReturnTraps + layout::kPage) return "return to host";
    return "outside the DLL";
}

std::uint32_t Process::PageProtection(std::uint32_t address, std::uint32_t* regionBase, std::uint32_t* regionSize,
                                      std::uint32_t* allocationBase, std::uint32_t* type) {
    std::uint32_t first = address & ~(layout::kPage - 1);
    // Image pages report from the page start to the end of its run of equal protection:
    // 0x20001234, in a run ending at 0x20003000, gives base 0x20001000 and size 0x2000.
    if (auto run = protection_.RunAt(address)) {
        *regionBase = first;
        *regionSize = run->end - first;
        *allocationBase = dll_.base;
        *type = kMemImage;
        return run->protection;
    }
    for (const Region& r : kPrivateRegions) {
        if (address >= r.begin && address < r.end) {
            *regionBase = first;
            *regionSize = r.end - first;
            *allocationBase = r.begin;
            *type = kMemPrivate;
            // Private regions always report read/write, whatever protection the Cpu has mapped
            // there.
            return page::kReadWrite;
        }
    }
    *regionBase = first;
    *regionSize = layout::kPage;
    *allocationBase = 0;
    *type = 0;
    // Any other address is reported as one free page.
    return 0;  // free
}

bool Process::ChangeProtection(std::uint32_t address, std::uint32_t size, std::uint32_t protection,
                               std::uint32_t* old) {
    // A negative result marks a protection that has no Unicorn equivalent; the call then fails
    // with nothing changed.
    int uc = UnicornProtection(protection);
    std::uint32_t first = address & ~(layout::kPage - 1);
    // A size of 0 still covers the page that holds address. 64-bit arithmetic catches ranges that
    // wrap past 4 GB. 0x20001FFF with size 2 spans two pages, ending at 0x20003000.
    std::uint64_t end = PageUp64(std::uint64_t(address) + std::max<std::uint32_t>(size, 1));
    if (uc < 0 || end > 0xFFFFFFFFu) return false;
    if (!protection_.Covers(first, std::uint32_t(end))) return false;  // only image pages change protection here
    *old = protection_.RunAt(first)->protection;
    // Only the first page's old protection is reported. The tracked protection and the Cpu's
    // mapping are updated together, so VirtualQuery agrees with what is enforced.
    protection_.Set(first, std::uint32_t(end), protection);
    cpu_.Protect(first, std::uint32_t(end) - first, uc);
    return true;
}

}  // namespace orvel::emu
