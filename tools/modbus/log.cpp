#include "log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace orvel::modbus {

namespace {
std::FILE* file = nullptr;   // null: stderr
}

bool LogToFile(const std::string& path, std::string& error) {
    std::FILE* opened = std::fopen(path.c_str(), "a");
    if (!opened) {
        error = "cannot open the log " + path + ": " + std::strerror(errno);
        return false;
    }
    if (file) std::fclose(file);
    file = opened;
    return true;
}

void Log(const std::string& line) {
    if (!file) {
        std::fprintf(stderr, "orvel-modbus: %s\n", line.c_str());
        std::fflush(stderr);
        return;
    }
    // One thread logs at a time (the server's), so gmtime's shared result is safe.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    std::fprintf(file, "%s %s\n", stamp, line.c_str());
    std::fflush(file);
}

}  // namespace orvel::modbus
