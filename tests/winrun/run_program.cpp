/*
 * Runs a shell command and keeps its standard output, standard error and exit code apart. WinRun
 * builds the orvel_winrun command line for RunCommand. DriverLines and WithoutDriverLines then
 * separate the trace from the gathered text, and WithoutCarriageReturns evens out line ends.
 */
#include "run_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace orvel::winrun {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

Outcome RunCommand(const std::string& command, const std::string& environment) {
    // One file per test process: ctest runs several at once.
    const std::string errFile = testing::TempDir() + "orvel_winrun_test." + std::to_string(getpid()) + ".err";
    // Standard error goes to the file, so only standard output reaches the pipe. Because the
    // command runs under env, `environment` may hold env's options such as -u NAME as well as
    // assignments.
    const std::string full = (environment.empty() ? "" : "env " + environment + " ") + command + " 2>" + Quote(errFile);
    Outcome run;
    std::FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    // A command ended by a signal gets -1, as does one whose pipe could not be opened.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::remove(errFile.c_str());
    return run;
}

Outcome WinRun(const std::string& program, const std::string& options, const std::string& environment,
               const std::string& arguments) {
    return RunCommand(std::string(ORVEL_WINRUN) + " " + options + " " + Quote(program) + " " + arguments, environment);
}

std::vector<std::string> DriverLines(const Outcome& run) {
    std::vector<std::string> lines;
    for (const std::string* text : {&run.out, &run.err}) {
        // A trace line is found anywhere, even in the middle of a line. When the last one has no
        // newline, substr takes the rest, `at` becomes npos and the loop ends.
        for (std::size_t at = 0; (at = text->find("driver: ", at)) != std::string::npos;) {
            const std::size_t end = text->find('\n', at);
            lines.push_back(text->substr(at + 8, end - at - 8));
            at = end;
        }
    }
    return lines;
}

std::string WithoutDriverLines(const std::string& text) {
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::size_t start = text.find_first_not_of(' ', at);
        // Only lines that start with the prefix, after any spaces, are dropped. On an all-space
        // line `start` passes `end`, so the line is kept.
        if (start >= end || text.compare(start, 8, "driver: ") != 0) kept.append(text, at, end - at);
        at = end;
    }
    return kept;
}

std::string WithoutCarriageReturns(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

}  // namespace orvel::winrun
