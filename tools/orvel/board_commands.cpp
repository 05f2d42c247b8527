// counter, counters, status: what the board counts and says of itself.
#include "commands.h"

namespace orvel::cli {
namespace {
constexpr std::int32_t kStatusDigitizerBusy = 0x02;   // the one status bit the header names
}  // namespace

Report Counter(BoardSession& session, std::uint32_t counter, bool reset) {
    Report report;
    if (!session.Begin(report, "counter")) return report;
    const std::int32_t board = session.Board();
    if (reset) CounterReset(board, std::int32_t(counter));
    const std::int32_t value = CounterGet(board, std::int32_t(counter));
    report.json["counter"] = counter;
    report.json["reset"] = reset;
    report.json["value"] = value;
    report.Line(Format("counter %u: %s%d", counter, reset ? "reset, reads " : "", value));
    session.CheckFaults(report);
    return report;
}

Report CountersMode(BoardSession& session, std::uint32_t mode) {
    Report report;
    if (!session.Begin(report, "counters")) return report;
    CountersModeSet(session.Board(), std::int32_t(mode));
    report.json["mode"] = mode;
    report.Line(Format("counters: mode %u", mode));
    session.CheckFaults(report);
    return report;
}

Report Status(BoardSession& session) {
    Report report;
    if (!session.Begin(report, "status")) return report;
    const std::int32_t status = StatusGet(session.Board());
    const bool busy = (status & kStatusDigitizerBusy) != 0;
    report.json["status"] = status;
    report.json["digitizer_busy"] = busy;
    report.Line(Format("status 0x%02X: digitizer %s", unsigned(status), busy ? "busy" : "idle"));
    session.CheckFaults(report);
    return report;
}

}  // namespace orvel::cli
