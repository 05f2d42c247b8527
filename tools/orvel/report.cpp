/*
 * Keeps each command's output in a Report and prints it: the table or JSON goes to standard output
 * and the warnings to standard error.
 */
#include "report.h"

#include <cstdarg>
#include <cstdio>

namespace orvel::cli {

void Report::Warn(const std::string& line, int code) {
    warnings += "orvel: " + line + "\n";
    // Only the first warning's code is kept; later warnings do not change a failing exit.
    if (exit == kExitOk) exit = code;
}

std::string Format(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts anything longer than 511 characters.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

int Print(const Report& report, bool json) {
    const std::string out = json ? report.json.dump() + "\n" : report.text;
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(report.warnings.c_str(), stderr);
    std::fflush(stderr);
    return report.exit;
}

}  // namespace orvel::cli
