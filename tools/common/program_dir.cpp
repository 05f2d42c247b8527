// The running program's folder, where orvel.ini is looked for.
#include "board_config.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvel::tools {

std::string ProgramDir() {
    char path[4096];
#if defined(_WIN32)
    // A return equal to the buffer size means the path was cut short.
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return "";
    std::string p(path, n);
#else
    // readlink writes no terminator and fills the buffer when the link is longer, so a full buffer
    // is refused.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || std::size_t(n) >= sizeof path) return "";
    std::string p(path, std::size_t(n));
#endif
    const auto slash = p.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

}  // namespace orvel::tools
