// sim: act as the world around the simulated board (stick a relay, feed an
// input, send counts, slow the converter). Refused on a real board.
#include <memory>

#include "arguments.h"
#include "commands.h"
#include "sim_world.h"

namespace orvel::cli {

Report Sim(BoardSession& session, const SimAction& action) {
    // SimWorld::Find is checked before RequireBase, so the absence of a simulated board is
    // reported first.
    const SimWorld* world = SimWorld::Find();
    if (!world)
        throw tools::UsageError("sim: there is no simulated board here: this orvel library drives a real "
                                "board (the simulation is the host build, or bin/sim/orvel.dll on Windows)");
    // The base address tells the simulation which board each action applies to.
    const std::uint32_t base = session.RequireBase();
    Report report;
    report.json["command"] = "sim";
    session.Describe(report);
    report.json["action"] = action.verb;
    std::string did;
    if (action.verb == "stick") {
        // A nonzero value holds the relay closed and zero holds it open.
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
    // The action is not read back, so the report carries no warning and the exit code stays 0.
    report.Line("simulated board at " + tools::Hex(base) + ": " + did);
    return report;
}

// One SimAction is shared by all five verbs, and require_subcommand(1, 1) lets exactly one verb
// parse, so only that verb fills number and value.
void AddSim(CLI::App& app, CommandLine& line) {
    auto* sim = app.add_subcommand("sim", "act as the world around the simulated board");
    sim->require_subcommand(1, 1);
    auto action = std::make_shared<SimAction>();
    // Each verb's callback names it and sets the work.
    auto chosen = [&line, action](const char* verb) {
        // verb is a string literal, so the pointer stays valid for the returned callback.
        return [&line, action, verb] {
            action->verb = verb;
            // The action is copied at callback time, after the verb and value are set, so the
            // report sees the final values.
            line.report = [a = *action](BoardSession& s) { return Sim(s, a); };
        };
    };

    auto* stick = sim->add_subcommand("stick", "hold relay R open or closed");
    stick->add_option("R", action->number, "relay 0 to 47")
        ->required()
        ->transform(InRange("sim stick: relay", 0, ORVEL_RELAY_COUNT - 1));
    // STATE is parsed as text and converted in stick's callback: "closed" gives 1 and "open" gives
    // 0.
    auto state = std::make_shared<std::string>();
    stick->add_option("STATE", *state, "open or closed")->required()->check(OneOf("sim stick", {"open", "closed"}));
    // then runs after value is set, so the copy made in chosen's callback already has it.
    stick->callback([action, state, then = chosen("stick")] {
        action->value = *state == "closed";
        then();
    });

    auto* unstick = sim->add_subcommand("unstick", "let relay R follow its latch again");
    unstick->add_option("R", action->number, "relay 0 to 47")
        ->required()
        ->transform(InRange("sim unstick: relay", 0, ORVEL_RELAY_COUNT - 1));
    unstick->callback(chosen("unstick"));

    auto* input = sim->add_subcommand("input", "the code on input channel CH (4 to 7)");
    input->add_option("CH", action->number, "channel 4 to 7")
        ->required()
        ->transform(InRange("sim input: channel", 4, 7));
    input->add_option("VALUE", action->value, "0 to 65535")
        ->required()
        ->transform(InRange("sim input: value", 0, 0xFFFF));
    input->callback(chosen("input"));

    auto* count = sim->add_subcommand("count", "send N counts to counter C");
    count->add_option("C", action->number, "counter 0 to 3")
        ->required()
        ->transform(InRange("sim count: counter", 0, ORVEL_COUNTER_COUNT - 1));
    count->add_option("N", action->value, "counts")
        ->required()
        ->transform(InRange("sim count: counts", 0, 0xFFFFFFFFu));
    count->callback(chosen("count"));

    auto* busy = sim->add_subcommand("busy", "the converter reads busy N times after each start");
    // busy takes no number, so number keeps whatever it held, 0 unless another verb set it.
    busy->add_option("N", action->value, "status reads")->required()->transform(InRange("sim busy: reads", 0, 0xFFFF));
    busy->callback(chosen("busy"));
}

}  // namespace orvel::cli
