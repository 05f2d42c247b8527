/*
 * Renders a guest printf call on the host. Each directive's flags, width and precision are rebuilt
 * into a host format string, and its argument is taken from successive 32-bit guest slots starting
 * at `args` and handed to snprintf. Guest strings are read from emulated memory, and wide ones are
 * narrowed through NarrowAscii. Length modifiers only decide how many slots an argument takes and
 * whether a string is wide.
 */
#include "guest_format.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "win32_process.h"

namespace orvel::emu {

std::string FormatGuest(Process& p, const std::string& format, std::uint32_t args) {
    std::string out;
    // Each read advances `args` by 4, so the conversions consume the slots in order; a 64-bit
    // value takes two slots, low word first.
    auto next32 = [&] {
        std::uint32_t v = p.cpu().Read32(args);
        args += 4;
        return v;
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        std::string directive = "%";
        while (++i < format.size() && std::strchr("-+ #0", format[i])) directive.push_back(format[i]);
        // A '*' takes the next slot as a signed int and writes it into the directive as digits, so
        // "%*d" with 5 becomes "%5d".
        auto number = [&] {
            if (i < format.size() && format[i] == '*') {
                directive += std::to_string(std::int32_t(next32()));
                ++i;
            }
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) directive.push_back(format[i++]);
        };
        number();
        if (i < format.size() && format[i] == '.') {
            directive.push_back('.');
            ++i;
            number();
        }
        bool wide64 = false, wideChar = false;
        // Modifiers are consumed but not copied: only "ll"/"I64" (64-bit value) and 'l' (wide
        // character or string) change what is read.
        for (; i < format.size() && std::strchr("hlLIjzt0123456", format[i]); ++i) {
            if (format.compare(i, 2, "ll") == 0 || format.compare(i, 3, "I64") == 0) wide64 = true;
            if (format[i] == 'l') wideChar = true;
            // Skips the "64" or "32" after 'I'; the loop's own increment skips the 'I'.
            if (format.compare(i, 3, "I64") == 0 || format.compare(i, 3, "I32") == 0) i += 2;
        }
        // A format that ends inside a directive ends the output there.
        if (i >= format.size()) break;
        char conv = format[i];
        char buf[512];
        switch (conv) {
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
                std::uint64_t v = next32();
                if (wide64) v |= std::uint64_t(next32()) << 32;
                else if (conv == 'd' || conv == 'i') v = std::uint64_t(std::int64_t(std::int32_t(v)));
                // "ll" is always added because `v` is passed as 64 bits.
                std::snprintf(buf, sizeof buf, (directive + "ll" + conv).c_str(), v);
                out += buf;
                break;
            }
            case 'c': std::snprintf(buf, sizeof buf, (directive + 'c').c_str(), int(next32() & 0xFF)); out += buf; break;
            // %p ignores flags and width and always prints eight uppercase hex digits.
            case 'p': std::snprintf(buf, sizeof buf, "%08X", next32()); out += buf; break;
            case 's': case 'S': {
                std::uint32_t s = next32();
                std::string text;
                if (!s) text = "(null)";
                else if (conv == 'S' || wideChar)
                    text = NarrowAscii(p.cpu().ReadWString(s));
                else text = p.cpu().ReadCString(s);
                std::snprintf(buf, sizeof buf, (directive + 's').c_str(), text.c_str());
                out += buf;
                break;
            }
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
                // A double always fills two slots in a va_list, because a float argument is
                // promoted; the two words are joined little-endian.
                std::uint64_t bits = next32();
                bits |= std::uint64_t(next32()) << 32;
                double d;
                std::memcpy(&d, &bits, 8);
                std::snprintf(buf, sizeof buf, (directive + conv).c_str(), d);
                out += buf;
                break;
            }
            case 'n': next32(); break;  // never writes through the pointer
            // Any other character, including the second '%' of "%%", is printed as it stands.
            default: out.push_back(conv);
        }
    }
    return out;
}

std::string NarrowAscii(const std::u16string& wide) {
    std::string s;
    for (char16_t c : wide) s.push_back(c < 0x80 ? char(c) : '?');
    return s;
}

}  // namespace orvel::emu
