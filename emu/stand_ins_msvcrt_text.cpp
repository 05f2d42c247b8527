// msvcrt's character classes, case, collation and time formats, all of the
// "C" locale (the only one here): ASCII has classes, other characters none,
// and strings collate by their code units.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "guest_format.h"
#include "stand_ins.h"
#include "win32_process.h"

namespace orvel::emu {

namespace {

using A = const StandInArgs&;

// msvcrt's class bits, as isctype and iswctype test them.
constexpr std::uint32_t kUpper = 0x1, kLower = 0x2, kDigit = 0x4, kSpace = 0x8, kPunct = 0x10, kControl = 0x20,
                        kBlank = 0x40, kHex = 0x80, kAlpha = 0x100;

std::uint32_t ClassOf(std::uint32_t c) {
    if (c >= 0x80) return 0;
    std::uint32_t bits = 0;
    if (c >= 'A' && c <= 'Z') bits |= kUpper | kAlpha;
    if (c >= 'a' && c <= 'z') bits |= kLower | kAlpha;
    if (c >= '0' && c <= '9') bits |= kDigit | kHex;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= kHex;
    if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= kSpace;
    if (c == ' ' || c == '\t') bits |= kBlank;
    if (c < 0x20 || c == 0x7F) bits |= kControl;
    if (c > 0x20 && c < 0x7F && !(bits & (kAlpha | kDigit))) bits |= kPunct;
    return bits;
}

// isspace(c) and friends take an int: EOF (-1) and anything past 255 have no class.
std::uint32_t IsSpace(Process&, A a) { return ClassOf(a[0]) & kSpace; }
std::uint32_t IsLower(Process&, A a) { return ClassOf(a[0]) & kLower; }
std::uint32_t IsUpper(Process&, A a) { return ClassOf(a[0]) & kUpper; }
std::uint32_t IsXdigit(Process&, A a) { return ClassOf(a[0]) & kHex; }
std::uint32_t Iswctype(Process&, A a) { return ClassOf(a[0] & 0xFFFF) & (a[1] & 0xFFFF); }

std::uint32_t Lower(std::uint32_t c) { return ClassOf(c) & kUpper ? c + 32 : c; }
std::uint32_t Upper(std::uint32_t c) { return ClassOf(c) & kLower ? c - 32 : c; }
std::uint32_t ToLower(Process&, A a) { return Lower(a[0]); }
std::uint32_t Towlower(Process&, A a) { return Lower(a[0] & 0xFFFF); }
std::uint32_t Towupper(Process&, A a) { return Upper(a[0] & 0xFFFF); }

int Sign(long v) { return v < 0 ? -1 : v > 0; }

std::uint32_t Strcoll(Process& p, A a) {
    return std::uint32_t(Sign(p.cpu().ReadCString(a[0]).compare(p.cpu().ReadCString(a[1]))));
}

std::uint32_t Wcscoll(Process& p, A a) {
    return std::uint32_t(Sign(p.cpu().ReadWString(a[0]).compare(p.cpu().ReadWString(a[1]))));
}

// strxfrm(to, from, size): in "C" the key is the string itself; copied only
// when it fits with its terminator. The result is its length either way.
std::uint32_t Strxfrm(Process& p, A a) {
    const std::string s = p.cpu().ReadCString(a[1]);
    if (s.size() < a[2]) p.cpu().Write(a[0], s.c_str(), s.size() + 1);
    return std::uint32_t(s.size());
}

std::uint32_t Wcsxfrm(Process& p, A a) {
    const std::u16string s = p.cpu().ReadWString(a[1]);
    if (s.size() < a[2]) p.cpu().Write(a[0], s.c_str(), 2 * (s.size() + 1));
    return std::uint32_t(s.size());
}

// The guest's struct tm (nine ints) formatted by the host's strftime in
// universal time; 0 when the result and its terminator do not fit.
std::string FormatTime(Process& p, const std::string& format, std::uint32_t guestTm, std::size_t room) {
    std::int32_t fields[9];
    p.cpu().Read(guestTm, fields, sizeof fields);
    std::tm t{};
    t.tm_sec = fields[0], t.tm_min = fields[1], t.tm_hour = fields[2], t.tm_mday = fields[3], t.tm_mon = fields[4];
    t.tm_year = fields[5], t.tm_wday = fields[6], t.tm_yday = fields[7], t.tm_isdst = fields[8];
#if defined(__GLIBC__)
    t.tm_zone = "UTC";
#endif
    std::string out(std::max<std::size_t>(room, 1) + 256, '\0');
    const std::size_t n = format.empty() ? 0 : std::strftime(out.data(), out.size(), format.c_str(), &t);
    out.resize(n);
    return out;
}

std::uint32_t Strftime(Process& p, A a) {
    const std::string text = FormatTime(p, p.cpu().ReadCString(a[2]), a[3], a[1]);
    if (text.size() + 1 > a[1]) return 0;
    p.cpu().Write(a[0], text.c_str(), text.size() + 1);
    return std::uint32_t(text.size());
}

std::uint32_t Wcsftime(Process& p, A a) {
    const std::string text = FormatTime(p, NarrowAscii(p.cpu().ReadWString(a[2])), a[3], a[1]);
    if (text.size() + 1 > a[1]) return 0;
    std::u16string wide;
    for (char c : text) wide.push_back(static_cast<unsigned char>(c));
    p.cpu().Write(a[0], wide.c_str(), 2 * (wide.size() + 1));
    return std::uint32_t(wide.size());
}

constexpr const char* kCrt = "msvcrt.dll";
constexpr CallKind C = CallKind::Cdecl;

}  // namespace

const std::vector<StandIn>& MsvcrtTextStandIns() {
    static const std::vector<StandIn> table = {
        {kCrt, "islower", C, 1, IsLower},
        {kCrt, "isspace", C, 1, IsSpace},
        {kCrt, "isupper", C, 1, IsUpper},
        {kCrt, "iswctype", C, 2, Iswctype},
        {kCrt, "isxdigit", C, 1, IsXdigit},
        {kCrt, "strcoll", C, 2, Strcoll},
        {kCrt, "strftime", C, 4, Strftime},
        {kCrt, "strxfrm", C, 3, Strxfrm},
        {kCrt, "tolower", C, 1, ToLower},
        {kCrt, "towlower", C, 1, Towlower},
        {kCrt, "towupper", C, 1, Towupper},
        {kCrt, "wcscoll", C, 2, Wcscoll},
        {kCrt, "wcsftime", C, 4, Wcsftime},
        {kCrt, "wcsxfrm", C, 3, Wcsxfrm},
    };
    return table;
}

}  // namespace orvel::emu
