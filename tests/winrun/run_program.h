// Running a program (a host one, or a Windows one in orvel_winrun) as the
// tests here do: output and error kept apart, the exit code, and the driver
// requests ORVEL_SIM_TRACE=1 prints.
#pragma once

#include <string>
#include <vector>

namespace orvel::winrun {

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

std::string Quote(const std::string& s);

// Runs `command` through the shell with `environment` ("NAME=value ...")
// before it.
Outcome RunCommand(const std::string& command, const std::string& environment = "");

// orvel_winrun [OPTIONS] PROGRAM [ARGUMENTS]; ARGUMENTS go to the shell as written.
Outcome WinRun(const std::string& program, const std::string& options = "", const std::string& environment = "",
               const std::string& arguments = "");

// The driver's requests as ORVEL_SIM_TRACE=1 prints them, wherever the
// trace goes and whatever line it interrupts.
std::vector<std::string> DriverLines(const Outcome& run);

// The text without the trace's lines.
std::string WithoutDriverLines(const std::string& text);

std::string WithoutCarriageReturns(std::string s);

}  // namespace orvel::winrun
