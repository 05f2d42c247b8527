// sim: act as the world around the simulated board (stick a relay, feed an
// input, send counts, slow the converter). Refused on a real board.
#include "commands.h"
#include "sim_world.h"

namespace orvel::cli {

Report Sim(BoardSession& session, const SimAction& action) {
    const SimWorld* world = SimWorld::Find();
    if (!world)
        throw tools::UsageError("sim: there is no simulated board here: this orvel library drives a real "
                                "board (the simulation is the host build, or bin/sim/orvel.dll on Windows)");
    const std::uint32_t base = session.RequireBase();
    Report report;
    report.json["command"] = "sim";
    session.Describe(report);
    report.json["action"] = action.verb;
    std::string did;
    if (action.verb == "stick") {
        world->relayStick(base, action.number, std::int32_t(action.value));
        report.json["relay"] = action.number;
        report.json["closed"] = action.value != 0;
        did = Format("relay %u stuck %s", action.number, action.value ? "closed" : "open");
    } else if (action.verb == "unstick") {
        world->relayUnstick(base, action.number);
        report.json["relay"] = action.number;
        did = Format("relay %u follows its latch again", action.number);
    } else if (action.verb == "input") {
        world->inputSet(base, action.number, action.value);
        report.json["channel"] = action.number;
        report.json["value"] = action.value;
        did = Format("input channel %u at %u (0x%04X)", action.number, action.value, action.value);
    } else if (action.verb == "count") {
        world->counterAdvance(base, action.number, action.value);
        report.json["counter"] = action.number;
        report.json["counts"] = action.value;
        did = Format("%u counts sent to counter %u", action.value, action.number);
    } else {
        world->busyReadsSet(base, action.value);
        report.json["busy_reads"] = action.value;
        did = Format("converter busy for %u status reads after each start", action.value);
    }
    report.Line("simulated board at " + tools::Hex(base) + ": " + did);
    return report;
}

}  // namespace orvel::cli
