/*
 * Ties a command's run to one board. The constructor loads the configuration and chooses a base
 * from --base and that configuration. Begin records the command, board and base, then places the
 * board at that base. Place stops a command before its work when the fault flags are set, while
 * CheckFaults reports them after the work.
 */
#include "board_session.h"

namespace orvel::cli {

BoardSession::BoardSession(const GlobalOptions& options)
    : board_(options.board), config_(tools::BoardConfig::LoadDefault()),
      base_(tools::ChooseBase(options.board, options.base, config_)) {}

std::uint32_t BoardSession::RequireBase() const {
    // Throwing, rather than returning, lets Begin and Place abort into main's UsageError handler.
    if (!base_) throw tools::UsageError(tools::NoBaseMessage(board_, config_));
    return base_->base;
}

void BoardSession::Describe(Report& report) const {
    report.json["board"] = board_;
    // null in the JSON when no base could be chosen.
    report.json["base"] = base_ ? Json(base_->base) : Json(nullptr);
}

bool BoardSession::Begin(Report& report, const char* command) {
    report.json["command"] = command;
    Describe(report);
    return Place(report);
}

bool BoardSession::Place(Report& report) {
    const std::uint32_t base = RequireBase();
    SetBaseAdrs(Board(), base);
    const std::int32_t flags = FaultFlagsGet(Board());
    // Zero flags after SetBaseAdrs means the board is placed.
    if (flags == 0) return true;
    report.json["faults"] = FaultNames(flags);
    report.json["error"] = "board not placed";
    std::string hint;
    // Only the first matching flag gets a hint.
    if (flags & ORVEL_FAULT_DRIVER_NOT_OPEN) hint = " (is the WINDRVR driver installed and running?)";
    else if (flags & ORVEL_FAULT_RANGE_NOT_REGISTERED) hint = " (does another program hold these ports?)";
    report.Warn(Format("board %d at %s cannot be used: %s%s", Board(), tools::Hex(base).c_str(),
                       FaultText(flags).c_str(), hint.c_str()));
    return false;
}

void BoardSession::CheckFaults(Report& report) const {
    const std::int32_t flags = FaultFlagsGet(Board());
    report.json["faults"] = FaultNames(flags);
    if (flags != 0) report.Warn(Format("board %d reports a fault: %s", Board(), FaultText(flags).c_str()));
}

}  // namespace orvel::cli
