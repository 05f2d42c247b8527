// The board a command works on: which one, where it sits, whether the
// library could place it, and its fault flags by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board_config.h"
#include "faults.h"
#include "orvel.h"
#include "report.h"

namespace orvel::cli {

struct GlobalOptions {
    std::uint32_t board = 0;
    std::optional<std::string> base;   // as typed after --base
    bool json = false;
};

using tools::FaultNames;   // "driver not open", ...
using tools::FaultText;    // "none" or the names joined

class BoardSession {
public:
    // Reads the configuration and chooses the base (usage errors throw).
    explicit BoardSession(const GlobalOptions& options);

    std::int32_t Board() const { return std::int32_t(board_); }
    const std::optional<tools::BaseChoice>& Base() const { return base_; }
    // The base, or a UsageError saying how to give one.
    std::uint32_t RequireBase() const;
    // Places the board (SetBaseAdrs); false with the report's error filled
    // in when the library could not (no driver, ports not claimed).
    bool Place(Report& report);
    // The board's name and base as every report starts: "board", "base".
    void Describe(Report& report) const;
    // A report begun for a command that uses the ports: its name, Describe,
    // then Place.
    bool Begin(Report& report, const char* command);
    // Fault flags after the command: a fault makes the report fail.
    void CheckFaults(Report& report) const;

private:
    std::uint32_t board_;
    tools::BoardConfig config_;
    std::optional<tools::BaseChoice> base_;
};

}  // namespace orvel::cli
