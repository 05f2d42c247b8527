// msvcrt stand-ins (cdecl: the caller removes the arguments) for start-up and
// exit, memory, strings and the locale, and the msvcrt variables a DLL or
// program imports as data. Streams and files are in stand_ins_msvcrt_stdio.cpp.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "emu_error.h"
#include "guest_layout.h"
#include "msvcrt_data.h"
#include "stand_ins.h"
#include "win32_process.h"

namespace orvel::emu {

namespace {

using A = const StandInArgs&;

[[noreturn]] void Abort(Process& p, const std::string& why) {
    std::string out = p.ConsoleOutput();
    throw GuestFault(why + (out.empty() ? "" : "; the DLL printed:\n" + out));
}

// --- start-up and shut-down --------------------------------------------------

// Runs every non-null function pointer in [begin, end): the C++ constructors.
std::uint32_t Initterm(Process& p, A a) {
    for (std::uint32_t entry = a[0]; entry < a[1]; entry += 4)
        if (std::uint32_t f = p.cpu().Read32(entry)) p.CallGuestCdecl(f);
    return 0;
}

// Same, but stops at the first initializer that returns non-zero.
std::uint32_t InittermE(Process& p, A a) {
    for (std::uint32_t entry = a[0]; entry < a[1]; entry += 4)
        if (std::uint32_t f = p.cpu().Read32(entry))
            if (std::uint32_t r = p.CallGuestCdecl(f)) return r;
    return 0;
}

std::uint32_t Atexit(Process& p, A a) {
    p.AddExitHandler(a[0]);
    return 0;
}

std::uint32_t Onexit(Process& p, A a) {
    p.AddExitHandler(a[0]);
    return a[0];
}

// A program's argv and environment in guest memory, made once: an array of
// string pointers ending with a null, as __getmainargs hands them out.
std::uint32_t GuestStrings(Process& p, const std::vector<std::string>& strings) {
    std::uint32_t array = p.heap().Allocate(4 * std::uint32_t(strings.size() + 1), true);
    if (!array) throw GuestFault("no heap left for the program's arguments");
    for (std::size_t i = 0; i < strings.size(); ++i) {
        std::uint32_t text = p.heap().Allocate(std::uint32_t(strings[i].size() + 1), true);
        if (!text) throw GuestFault("no heap left for the program's arguments");
        p.cpu().Write(text, strings[i].c_str(), strings[i].size() + 1);
        p.cpu().Write32(array + 4 * std::uint32_t(i), text);
    }
    return array;
}

StandInState& ProgramArguments(Process& p) {
    StandInState& state = p.standIns();
    if (state.argv) return state;
    std::vector<std::string> argv = {p.Modules().front()->path}, environment;
    std::string commandLine = argv[0];
    if (const ProgramOptions* program = p.program()) {
        argv.insert(argv.end(), program->arguments.begin(), program->arguments.end());
        environment = program->environment;
        for (const auto& arg : program->arguments) commandLine += " " + arg;
    }
    state.argc = std::uint32_t(argv.size());
    state.argv = GuestStrings(p, argv);
    state.environment = GuestStrings(p, environment);
    state.commandLine = GuestStrings(p, {commandLine});
    p.cpu().Write32(msvcrt::kInitenv, state.environment);
    p.cpu().Write32(msvcrt::kAcmdln, p.cpu().Read32(state.commandLine));
    return state;
}

// __getmainargs(int* argc, char*** argv, char*** envp, int wildcards, startupinfo*)
std::uint32_t GetMainArgs(Process& p, A a) {
    const StandInState& state = ProgramArguments(p);
    p.cpu().Write32(a[0], state.argc);
    p.cpu().Write32(a[1], state.argv);
    p.cpu().Write32(a[2], state.environment);
    return 0;
}

std::uint32_t AcmdlnAddress(Process& p, A) {
    ProgramArguments(p);
    return msvcrt::kAcmdln;
}

std::uint32_t InitenvAddress(Process&, A) { return msvcrt::kInitenv; }

// The value of NAME in the program's environment (a guest address), or 0.
std::uint32_t GetenvAddress(Process& p, const std::string& name) {
    if (!p.IsProgram()) return 0;
    const StandInState& state = ProgramArguments(p);
    for (std::uint32_t entry = state.environment, text; (text = p.cpu().Read32(entry)) != 0; entry += 4) {
        std::string line = p.cpu().ReadCString(text);
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
            return text + std::uint32_t(name.size()) + 1;
    }
    return 0;
}

// Appends to a DLL-owned table of exit functions, growing it on our heap.
std::uint32_t DllOnexit(Process& p, A a) {
    std::uint32_t begin = p.cpu().Read32(a[1]), end = p.cpu().Read32(a[2]);
    std::uint32_t count = begin ? (end - begin) / 4 : 0;
    std::uint32_t table = p.heap().Reallocate(begin, 4 * (count + 1));
    if (!table) return 0;
    p.cpu().Write32(table + 4 * count, a[0]);
    p.cpu().Write32(a[1], table);
    p.cpu().Write32(a[2], table + 4 * (count + 1));
    return a[0];
}

[[noreturn]] std::uint32_t AmsgExit(Process& p, A a) {
    Abort(p, "the DLL called _amsg_exit(" + std::to_string(a[0]) + ") (C runtime start-up error)");
}
[[noreturn]] std::uint32_t AbortStandIn(Process& p, A) {
    Abort(p, p.IsProgram() ? "the program called abort()" : "the DLL called abort()");
}
// A program ends through exit (its handlers run first) or _exit; a DLL under test may not.
[[noreturn]] std::uint32_t ExitStandIn(Process& p, A a) {
    if (!p.IsProgram()) Abort(p, "the DLL called exit(" + std::to_string(a[0]) + ")");
    p.RunExitHandlers();
    throw ProcessExit{a[0]};
}
[[noreturn]] std::uint32_t QuickExit(Process& p, A a) {
    if (!p.IsProgram()) Abort(p, "the DLL called _exit(" + std::to_string(a[0]) + ")");
    throw ProcessExit{a[0]};
}
std::uint32_t Cexit(Process& p, A) {
    p.RunExitHandlers();
    return 0;
}
std::uint32_t Zero(Process&, A) { return 0; }

// --- memory -----------------------------------------------------------------------

std::uint32_t Malloc(Process& p, A a) { return p.heap().Allocate(a[0], false); }
std::uint32_t Calloc(Process& p, A a) {
    std::uint64_t size = std::uint64_t(a[0]) * a[1];
    if (size > 0xFFFFFFFFu) return 0;
    return p.heap().Allocate(std::uint32_t(size), true);
}
std::uint32_t Realloc(Process& p, A a) { return p.heap().Reallocate(a[0], a[1]); }
std::uint32_t Free(Process& p, A a) {
    p.heap().Free(a[0]);
    return 0;
}

std::uint32_t Memcpy(Process& p, A a) {  // also memmove: the copy goes through a host buffer
    auto v = msvcrt::ReadBytes(p, a[1], a[2]);
    if (!v.empty()) p.cpu().Write(a[0], v.data(), v.size());
    return a[0];
}

std::uint32_t Memset(Process& p, A a) {
    std::vector<std::uint8_t> v(a[2], std::uint8_t(a[1]));
    if (!v.empty()) p.cpu().Write(a[0], v.data(), v.size());
    return a[0];
}

std::uint32_t Memcmp(Process& p, A a) {
    auto x = msvcrt::ReadBytes(p, a[0], a[2]), y = msvcrt::ReadBytes(p, a[1], a[2]);
    auto m = std::mismatch(x.begin(), x.end(), y.begin());
    return m.first == x.end() ? 0 : std::uint32_t(*m.first < *m.second ? -1 : 1);
}

std::uint32_t Memchr(Process& p, A a) {
    auto v = msvcrt::ReadBytes(p, a[0], a[2]);
    auto it = std::find(v.begin(), v.end(), std::uint8_t(a[1]));
    return it == v.end() ? 0 : a[0] + std::uint32_t(it - v.begin());
}

// --- strings ---------------------------------------------------------------------

std::string Str(Process& p, std::uint32_t address) { return p.cpu().ReadCString(address); }

std::uint32_t Strlen(Process& p, A a) { return std::uint32_t(Str(p, a[0]).size()); }

std::uint32_t Wcslen(Process& p, A a) { return std::uint32_t(p.cpu().ReadWString(a[0]).size()); }

int Sign(int v) { return v < 0 ? -1 : v > 0; }

std::uint32_t Strcmp(Process& p, A a) {
    return std::uint32_t(Sign(std::strcmp(Str(p, a[0]).c_str(), Str(p, a[1]).c_str())));
}

std::uint32_t Strncmp(Process& p, A a) {
    std::string x = p.cpu().ReadCString(a[0], a[2] + 1ull), y = p.cpu().ReadCString(a[1], a[2] + 1ull);
    return std::uint32_t(Sign(std::strncmp(x.c_str(), y.c_str(), a[2])));
}

// strchr and strrchr: the guest address of the first or last `c`; the
// terminator counts as part of the string.
std::uint32_t FindChar(Process& p, A a, bool last) {
    std::string s = Str(p, a[0]);
    char c = char(a[1]);
    if (c == 0) return a[0] + std::uint32_t(s.size());
    auto pos = last ? s.rfind(c) : s.find(c);
    return pos == std::string::npos ? 0 : a[0] + std::uint32_t(pos);
}

std::uint32_t Strchr(Process& p, A a) { return FindChar(p, a, false); }
std::uint32_t Strrchr(Process& p, A a) { return FindChar(p, a, true); }

std::uint32_t Strcpy(Process& p, A a) {
    std::string s = Str(p, a[1]);
    p.cpu().Write(a[0], s.c_str(), s.size() + 1);
    return a[0];
}

std::uint32_t Strncpy(Process& p, A a) {
    std::string s = p.cpu().ReadCString(a[1], a[2] + 1ull);
    s.resize(a[2], '\0');  // pads with NULs, does not terminate a truncated copy
    if (!s.empty()) p.cpu().Write(a[0], s.data(), s.size());
    return a[0];
}

std::uint32_t Strcat(Process& p, A a) {
    std::uint32_t end = a[0] + std::uint32_t(Str(p, a[0]).size());
    std::string s = Str(p, a[1]);
    p.cpu().Write(end, s.c_str(), s.size() + 1);
    return a[0];
}

std::uint32_t Atoi(Process& p, A a) { return std::uint32_t(std::atoi(Str(p, a[0]).c_str())); }

std::uint32_t StrtolLike(Process& p, A a, bool isSigned) {
    std::string s = Str(p, a[0]);
    char* end = nullptr;
    std::uint32_t v = isSigned ? std::uint32_t(std::strtol(s.c_str(), &end, int(a[2])))
                               : std::uint32_t(std::strtoul(s.c_str(), &end, int(a[2])));
    if (a[1]) p.cpu().Write32(a[1], a[0] + std::uint32_t(end - s.c_str()));
    return v;
}
std::uint32_t Strtol(Process& p, A a) { return StrtolLike(p, a, true); }
std::uint32_t Strtoul(Process& p, A a) { return StrtolLike(p, a, false); }

std::uint32_t Strerror(Process& p, A a) {
    std::string text = std::strerror(int(a[0]));
    text.resize(std::min<std::size_t>(text.size(), 255));
    p.cpu().Write(msvcrt::kErrorText, text.c_str(), text.size() + 1);
    return msvcrt::kErrorText;
}

std::uint32_t Errno(Process&, A) { return msvcrt::kErrno; }


// --- locale: only "C" exists ---------------------------------------------------

std::uint32_t Setlocale(Process& p, A a) {
    if (!a[1]) return msvcrt::kLocaleC;
    std::string name = Str(p, a[1]);
    return name.empty() || name == "C" ? msvcrt::kLocaleC : 0;
}

std::uint32_t Localeconv(Process&, A) { return msvcrt::kLconv; }
std::uint32_t Getenv(Process& p, A a) { return GetenvAddress(p, Str(p, a[0])); }

std::uint32_t FmodeAddress(Process&, A) { return msvcrt::kFmode; }
std::uint32_t CommodeAddress(Process&, A) { return msvcrt::kCommode; }
std::uint32_t MbCurMaxAddress(Process&, A) { return msvcrt::kMbCurMax; }

constexpr const char* kCrt = "msvcrt.dll";
constexpr CallKind C = CallKind::Cdecl, D = CallKind::Data;

}  // namespace

namespace msvcrt {

void SetErrno(Process& p, std::int32_t e) { p.cpu().Write32(kErrno, std::uint32_t(e)); }

std::vector<std::uint8_t> ReadBytes(Process& p, std::uint32_t address, std::uint32_t size) {
    std::vector<std::uint8_t> v(size);
    if (size) p.cpu().Read(address, v.data(), size);
    return v;
}

}  // namespace msvcrt

void PrepareMsvcrtData(Process& p) {
    Cpu& cpu = p.cpu();
    cpu.Map(layout::kStandInData, layout::kStandInDataSize, 3);
    for (std::uint32_t n = 0; n < 3; ++n) {
        std::uint32_t file[8] = {0, 0, 0, n == 0 ? 0x1u : 0x2u, n, 0, 0, 0};  // _flag read/write, _file
        cpu.Write(msvcrt::kIob + n * msvcrt::kFileSize, file, sizeof file);
    }
    cpu.Write32(msvcrt::kMbCurMax, 1);
    cpu.Write(msvcrt::kLocaleC, "C", 2);
    cpu.Write(msvcrt::kDecimalPoint, ".", 2);
    std::uint32_t lconv[10] = {msvcrt::kDecimalPoint};
    for (int i = 1; i < 10; ++i) lconv[i] = msvcrt::kEmpty;
    cpu.Write(msvcrt::kLconv, lconv, sizeof lconv);
    std::uint8_t charFields[8];
    std::memset(charFields, 127, sizeof charFields);  // CHAR_MAX: not available in "C"
    cpu.Write(msvcrt::kLconv + sizeof lconv, charFields, sizeof charFields);
}

const std::vector<StandIn>& MsvcrtStandIns() {
    static const std::vector<StandIn> table = {
        {kCrt, "__dllonexit", C, 3, DllOnexit},
        {kCrt, "__getmainargs", C, 5, GetMainArgs},
        {kCrt, "__initenv", D, 0, InitenvAddress},
        {kCrt, "__mb_cur_max", D, 0, MbCurMaxAddress},
        {kCrt, "__p__acmdln", C, 0, AcmdlnAddress},
        {kCrt, "__p__commode", C, 0, CommodeAddress},
        {kCrt, "__p__fmode", C, 0, FmodeAddress},
        {kCrt, "__set_app_type", C, 1, Zero},
        {kCrt, "__setusermatherr", C, 1, Zero},
        {kCrt, "_amsg_exit", C, 1, AmsgExit},
        {kCrt, "_cexit", C, 0, Cexit},
        {kCrt, "_commode", D, 0, CommodeAddress},
        {kCrt, "_errno", C, 0, Errno},
        {kCrt, "_exit", C, 1, QuickExit},
        {kCrt, "_fmode", D, 0, FmodeAddress},
        {kCrt, "_initterm", C, 2, Initterm},
        {kCrt, "_initterm_e", C, 2, InittermE},
        {kCrt, "_lock", C, 1, Zero},
        {kCrt, "_onexit", C, 1, Onexit},
        {kCrt, "_unlock", C, 1, Zero},
        {kCrt, "abort", C, 0, AbortStandIn},
        {kCrt, "atexit", C, 1, Atexit},
        {kCrt, "atoi", C, 1, Atoi},
        {kCrt, "calloc", C, 2, Calloc},
        {kCrt, "exit", C, 1, ExitStandIn},
        {kCrt, "free", C, 1, Free},
        {kCrt, "getenv", C, 1, Getenv},
        {kCrt, "localeconv", C, 0, Localeconv},
        {kCrt, "malloc", C, 1, Malloc},
        {kCrt, "memchr", C, 3, Memchr},
        {kCrt, "memcmp", C, 3, Memcmp},
        {kCrt, "memcpy", C, 3, Memcpy},
        {kCrt, "memmove", C, 3, Memcpy},
        {kCrt, "memset", C, 3, Memset},
        {kCrt, "realloc", C, 2, Realloc},
        {kCrt, "setlocale", C, 2, Setlocale},
        {kCrt, "signal", C, 2, Zero},
        {kCrt, "strcat", C, 2, Strcat},
        {kCrt, "strchr", C, 2, Strchr},
        {kCrt, "strcmp", C, 2, Strcmp},
        {kCrt, "strcpy", C, 2, Strcpy},
        {kCrt, "strerror", C, 1, Strerror},
        {kCrt, "strlen", C, 1, Strlen},
        {kCrt, "strncmp", C, 3, Strncmp},
        {kCrt, "strncpy", C, 3, Strncpy},
        {kCrt, "strrchr", C, 2, Strrchr},
        {kCrt, "strtol", C, 3, Strtol},
        {kCrt, "strtoul", C, 3, Strtoul},
        {kCrt, "wcslen", C, 1, Wcslen},
    };
    return table;
}

}  // namespace orvel::emu
