// relay, relays, group: every switch reads the board first and changes only
// what was asked, since each invocation starts with the library's shadows
// empty and another program may have set the other relays.
#include <cctype>
#include <memory>

#include "arguments.h"
#include "commands.h"
#include "relay_grid.h"

namespace orvel::cli {
namespace {

// A read that the driver failed must not be written back as if it were the board's.
bool ReadFailed(BoardSession& session, Report& report) {
    // Only the port-access fault is tested here, because a set flag means the group byte just read
    // is not the board's; returning true before any RelayGroupSet keeps that byte from being
    // written back over the other seven relays.
    if ((FaultFlagsGet(session.Board()) & ORVEL_FAULT_PORT_ACCESS_FAILED) == 0) return false;
    report.Warn("the board could not be read: nothing was switched");
    session.CheckFaults(report);
    return true;
}

// Joins the numbers with ", " between them; {3, 17} gives "3, 17" and an empty vector gives an
// empty string.
std::string RelayList(const std::vector<std::uint32_t>& relays) {
    std::string text;
    for (auto r : relays) text += (text.empty() ? "" : ", ") + std::to_string(r);
    return text;
}

}  // namespace

// Twelve hex digits at four bits each hold the 48 relays, relay 0 in the lowest bit.
std::string RelayPattern(std::uint64_t pattern) { return tools::Hex(pattern, 12); }

// The "0x" prefix is stripped only when digits follow it, so a bare "0x" keeps its 'x' and fails
// the hex check; after the checks 1 to 12 hex digits remain, so the result is at most
// 0xFFFFFFFFFFFF.
std::uint64_t ParseRelayPattern(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    bool ok = !digits.empty() && digits.size() <= 12;
    for (char c : digits) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    if (!ok)
        throw tools::UsageError("relays: '" + text +
                                "' is not 48 relays in hex (1 to 12 hex digits, relay 0 the lowest bit)");
    // The prefix is put back so the digits are always read as hex; "ff" becomes "0xff", which is
    // 255, relays 0 to 7 on.
    return *tools::ParseNumber("0x" + digits);
}

// Without a state this only reads; with one it reads the relay's group byte, changes that one bit,
// writes the byte back and then reads the relay through its own channel to see whether it
// followed.
Report Relay(BoardSession& session, std::uint32_t relay, std::optional<bool> on) {
    Report report;
    if (!session.Begin(report, "relay")) return report;
    const std::int32_t board = session.Board();
    report.json["relay"] = relay;
    if (on) {
        // Eight relays per group: relay 13 is in group 1 with bit 1 << 5 = 0x20.
        const std::uint32_t group = relay / 8;
        const std::uint8_t bit = std::uint8_t(1u << (relay % 8));
        const std::uint8_t before = std::uint8_t(RelayGroupGet(board, group));
        // The check must sit between the read and the write, so a failed read leaves the group
        // unwritten.
        if (ReadFailed(session, report)) return report;
        // The other seven bits go back as they were read, so relays set by another program keep
        // their state.
        RelayGroupSet(board, group, *on ? before | bit : before & ~bit);
    }
    // The read-back uses the relay's own channel rather than the byte just written, so a stuck
    // contact shows up as a mismatch.
    const bool closed = RelayChanGet(board, relay) != 0;
    if (on) report.json["commanded"] = *on ? "on" : "off";
    report.json["on"] = closed;
    // "follows" is reported only when a state was commanded.
    if (on) report.json["follows"] = closed == *on;
    report.Line(Format("relay %u: %s", relay, closed ? "on" : "off"));
    // Warn with its default code turns a relay that does not follow into a failing exit.
    if (on && closed != *on)
        report.Warn(Format("relay %u does not follow: switched %s, reads back %s (stuck or dead contact?)",
                           relay, *on ? "on" : "off", closed ? "on" : "off"));
    session.CheckFaults(report);
    return report;
}

// A given pattern overwrites every group with no read first, since it states all 48 relays;
// without one the board is only read and shown.
Report Relays(BoardSession& session, std::optional<std::uint64_t> pattern) {
    Report report;
    if (!session.Begin(report, "relays")) return report;
    const std::int32_t board = session.Board();
    if (pattern)
        for (std::uint32_t g = 0; g < ORVEL_RELAY_GROUP_COUNT; ++g)
            RelayGroupSet(board, g, std::int32_t((*pattern >> (8 * g)) & 0xFF));
    const RelayGroups groups = RelayGroupsRead(board);
    const std::uint64_t read = RelayPatternOf(groups);
    std::vector<std::uint32_t> on, mismatched;
    for (std::uint32_t r = 0; r < ORVEL_RELAY_COUNT; ++r) {
        if ((read >> r) & 1) on.push_back(r);
        // A set bit in read XOR pattern marks a relay whose read-back differs from what was
        // commanded.
        if (pattern && (((read ^ *pattern) >> r) & 1)) mismatched.push_back(r);
    }
    if (pattern) report.json["commanded"] = RelayPattern(*pattern);
    report.json["relays"] = RelayPattern(read);
    report.json["groups"] = groups;
    report.json["on"] = on;
    if (pattern) report.json["mismatched"] = mismatched;
    report.Line(RelayGridHeader());
    for (std::uint32_t g = 0; g < groups.size(); ++g) report.Line(RelayGridRow(g, groups[g]));
    if (!mismatched.empty())
        report.Warn("relays " + RelayList(mismatched) + " do not follow " + RelayPattern(*pattern) +
                    " (stuck or dead contacts?)");
    session.CheckFaults(report);
    return report;
}

// A value replaces the whole group byte without reading it first; AddGroup limits it to 0 to 255
// and the group to the board's group count.
Report Group(BoardSession& session, std::uint32_t group, std::optional<std::uint32_t> value) {
    Report report;
    if (!session.Begin(report, "group")) return report;
    const std::int32_t board = session.Board();
    if (value) RelayGroupSet(board, group, std::int32_t(*value));
    const std::uint32_t read = std::uint32_t(RelayGroupGet(board, group));
    report.json["group"] = group;
    if (value) report.json["commanded"] = *value;
    report.json["value"] = read;
    report.Line(Format("group %u: 0x%02X", group, read));
    // Any difference between the written and the read-back byte is a warning and a failing exit.
    if (value && read != *value)
        report.Warn(Format("group %u does not follow: set 0x%02X, reads back 0x%02X (stuck or dead contacts?)",
                           group, *value, read));
    session.CheckFaults(report);
    return report;
}

// The options fill a shared Args because parsing happens after this returns; the callback copies
// the parsed values into the report closure.
void AddRelay(CLI::App& app, CommandLine& line) {
    struct Args {
        std::uint32_t relay = 0;
        std::optional<bool> on;
    };
    auto args = std::make_shared<Args>();
    auto* cmd = app.add_subcommand("relay", "show relay R (0 to 47), or switch it on or off");
    cmd->add_option("R", args->relay, "relay 0 to 47")
        ->required()
        ->transform(InRange("relay", 0, ORVEL_RELAY_COUNT - 1));
    cmd->add_option("STATE", args->on, "on or off")->check(OneOf("relay", {"on", "off"}));
    // line is captured by reference, so it must outlive the parse that runs this callback.
    cmd->callback([&line, args] { line.report = [a = *args](BoardSession& s) { return Relay(s, a.relay, a.on); }; });
}

void AddRelays(CLI::App& app, CommandLine& line) {
    auto pattern = std::make_shared<std::optional<std::uint64_t>>();
    auto* cmd = app.add_subcommand("relays", "all 48 relays as a grid, or set them all from 12 hex digits");
    // When HEX48 is not given the optional stays empty and Relays only reads and draws the grid.
    cmd->add_option("HEX48", *pattern, "relay 0 is the lowest bit")->transform(Number(ParseRelayPattern));
    cmd->callback([&line, pattern] { line.report = [p = *pattern](BoardSession& s) { return Relays(s, p); }; });
}

void AddGroup(CLI::App& app, CommandLine& line) {
    struct Args {
        std::uint32_t group = 0;
        std::optional<std::uint32_t> value;
    };
    auto args = std::make_shared<Args>();
    auto* cmd = app.add_subcommand("group", "read or write relay group G (0 to 5)");
    cmd->add_option("G", args->group, "group 0 to 5")
        ->required()
        ->transform(InRange("group", 0, ORVEL_RELAY_GROUP_COUNT - 1));
    // When VALUE is left out, Group only reads.
    cmd->add_option("VALUE", args->value, "0 to 255")->transform(InRange("group value", 0, 0xFF));
    cmd->callback([&line, args] { line.report = [a = *args](BoardSession& s) { return Group(s, a.group, a.value); }; });
}

}  // namespace orvel::cli
