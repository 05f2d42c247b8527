// What a command found, said once and shown two ways: the human table and,
// with --json, one JSON object with stable keys (docs/cli.md lists them).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvel::cli {

using Json = nlohmann::ordered_json;

enum ExitCode { kExitOk = 0, kExitCheckFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

struct Report {
    Json json = Json::object();   // keys in the order they were added
    std::string text;             // the human table, lines ending in '\n'
    std::string warnings;         // lines for standard error, each ending in '\n'
    int exit = kExitOk;

    void Line(const std::string& line) { text += line + "\n"; }
    void Warn(const std::string& line, int code = kExitCheckFailed);
};

// printf into a string (C99 conversions on every platform: MinGW's C++
// runtime brings its own printf).
#if defined(__MINGW32__)
std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

// Standard output gets the table or the JSON object, standard error the
// warnings; the exit code is returned.
int Print(const Report& report, bool json);

}  // namespace orvel::cli
