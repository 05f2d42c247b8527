// msvcrt stand-ins (cdecl: the caller removes the arguments): the C++
// runtime's start-up, its heap and locks, two string functions, and the
// messages it writes to stderr before abort(), which end up in the fault.
#include <algorithm>
#include <cstring>

#include "emu_error.h"
#include "guest_format.h"
#include "guest_layout.h"
#include "msvcrt_data.h"
#include "stand_ins.h"
#include "win32_process.h"

namespace orvel::emu {

namespace {

using A = const StandInArgs&;
using namespace msvcrt;

// EOF as the guest sees it: -1 held in a 32-bit register.
constexpr std::uint32_t kEof = 0xFFFFFFFF;

// Every fatal runtime exit ends here. The guest run stops by throwing GuestFault, and any text the
// guest has already written to its output is appended, so the fault message shows it; with no
// output the reason stands alone.
[[noreturn]] void Abort(Process& p, const std::string& why) {
    std::string out = p.ConsoleOutput();
    throw GuestFault(why + (out.empty() ? "" : "; the DLL printed:\n" + out));
}

// --- start-up and shut-down --------------------------------------------------

// Runs every non-null function pointer in [begin, end): the C++ constructors.
std::uint32_t Initterm(Process& p, A a) {
    // Entries are 4-byte guest pointers and the loop stops before a[1], so an empty or reversed
    // range calls nothing, and a null slot is skipped rather than called.
    for (std::uint32_t entry = a[0]; entry < a[1]; entry += 4)
        if (std::uint32_t f = p.cpu().Read32(entry)) p.CallGuestCdecl(f);
    return 0;
}

// The exit code appears only in the fault text; control never comes back to the guest.
[[noreturn]] std::uint32_t AmsgExit(Process& p, A a) {
    Abort(p, "the DLL called _amsg_exit(" + std::to_string(a[0]) + ") (C runtime start-up error)");
}
[[noreturn]] std::uint32_t AbortStandIn(Process& p, A) { Abort(p, "the DLL called abort()"); }
// _lock and _unlock do nothing and report success.
std::uint32_t Zero(Process&, A) { return 0; }

// --- memory -----------------------------------------------------------------------

std::uint32_t Calloc(Process& p, A a) {
    // The product is formed in 64 bits so that, for example, 0x10000 * 0x10000 = 2^32 is caught as
    // too large and yields a null pointer instead of wrapping to a 0-byte block.
    std::uint64_t size = std::uint64_t(a[0]) * a[1];
    if (size > 0xFFFFFFFFu) return 0;
    return p.heap().Allocate(std::uint32_t(size), true);
}
std::uint32_t Realloc(Process& p, A a) { return p.heap().Reallocate(a[0], a[1]); }
std::uint32_t Free(Process& p, A a) {
    p.heap().Free(a[0]);
    return 0;
}

// --- strings ---------------------------------------------------------------------

std::uint32_t Strlen(Process& p, A a) { return std::uint32_t(p.cpu().ReadCString(a[0]).size()); }

// Reduces any strcmp-style result to exactly -1, 0 or 1.
int Sign(int v) { return v < 0 ? -1 : v > 0; }

std::uint32_t Strncmp(Process& p, A a) {
    // Each read is bounded by a[2] + 1, formed in 64 bits so a count of 0xFFFFFFFF does not wrap
    // to 0; that is enough for strncmp to see a[2] characters or an earlier terminator.
    std::string x = p.cpu().ReadCString(a[0], a[2] + 1ull), y = p.cpu().ReadCString(a[1], a[2] + 1ull);
    // The sign goes back as 32 bits, so -1 reaches the guest as 0xFFFFFFFF.
    return std::uint32_t(Sign(std::strncmp(x.c_str(), y.c_str(), a[2])));
}

// --- stdout and stderr: kept with the process, for the fault messages ---------

bool IsOutputStream(std::uint32_t file) { return file == kIob + kFileSize || file == kIob + 2 * kFileSize; }

std::uint32_t Vfprintf(Process& p, A a) {
    // Only the second and third _iob records (stdout and stderr) take output; stdin or any other
    // address gets EOF, and nothing is formatted.
    if (!IsOutputStream(a[0])) return kEof;
    // a[2] is the guest's va_list pointer; FormatGuest reads the arguments through it.
    std::string text = FormatGuest(p, p.cpu().ReadCString(a[1]), a[2]);
    p.WriteOutput(text);
    return std::uint32_t(text.size());
}

std::uint32_t Fwrite(Process& p, A a) {
    const std::uint64_t size = std::uint64_t(a[1]) * a[2];
    // A zero item size or count writes nothing and returns 0 items.
    if (size == 0) return 0;
    if (!IsOutputStream(a[3]) || size > layout::kHeapSize) return 0;  // more than the guest could hold
    std::string text(std::size_t(size), '\0');
    p.cpu().Read(a[0], text.data(), text.size());
    p.WriteOutput(text);
    // On success every item counts as written, so the result is the item count a[2], not the byte
    // count.
    return a[2];
}

// _iob is a data import, so its value is the address of the three FILE records that
// PrepareMsvcrtData writes.
std::uint32_t IobAddress(Process&, A) { return kIob; }

constexpr const char* kCrt = "msvcrt.dll";
constexpr CallKind C = CallKind::Cdecl, D = CallKind::Data;

}  // namespace

void PrepareMsvcrtData(Process& p) {
    Cpu& cpu = p.cpu();
    cpu.Map(layout::kStandInData, layout::kStandInDataSize, 3);
    for (std::uint32_t n = 0; n < 3; ++n) {
        // Eight 32-bit words per record: word 3 is _flag (0x1 for stdin, 0x2 for the other two)
        // and word 4 is _file, the descriptor 0, 1 or 2.
        std::uint32_t file[8] = {0, 0, 0, n == 0 ? 0x1u : 0x2u, n, 0, 0, 0};  // _flag read/write, _file
        cpu.Write(kIob + n * kFileSize, file, sizeof file);
    }
}

// Built once on the first call and then shared. Each entry gives the DLL, the import name, the
// call kind, the number of 32-bit argument slots and the handler.
const std::vector<StandIn>& MsvcrtStandIns() {
    static const std::vector<StandIn> table = {
        {kCrt, "_amsg_exit", C, 1, AmsgExit},
        {kCrt, "_initterm", C, 2, Initterm},
        {kCrt, "_iob", D, 0, IobAddress},
        {kCrt, "_lock", C, 1, Zero},
        {kCrt, "_unlock", C, 1, Zero},
        {kCrt, "abort", C, 0, AbortStandIn},
        {kCrt, "calloc", C, 2, Calloc},
        {kCrt, "free", C, 1, Free},
        {kCrt, "fwrite", C, 4, Fwrite},
        {kCrt, "realloc", C, 2, Realloc},
        {kCrt, "strlen", C, 1, Strlen},
        {kCrt, "strncmp", C, 3, Strncmp},
        {kCrt, "vfprintf", C, 3, Vfprintf},
    };
    return table;
}

}  // namespace orvel::emu
