// Commands run inside the test's own process, on a simulated board the
// test has prepared first (relays already on, a relay stuck): what a
// technician meets on a board that another program has been driving.
#include <algorithm>

#include <gtest/gtest.h>

#include "commands.h"
#include "sim_control.h"

namespace {

using orvel::cli::BoardSession;
using orvel::cli::GlobalOptions;

constexpr std::uint32_t kBase = 0x300;

class OnAPreparedBoard : public testing::Test {
protected:
    void SetUp() override {
        setenv("ORVEL_CONFIG", "/dev/null", 1);
        orvel_sim_boards_clear();
        SetBaseAdrs(0, kBase);
        BoardReset(0);
        RelayGroupSet(0, 1, 0x04);   // relay 10, left on by another program
        RelayGroupSet(0, 4, 0xA5);
        DacOutputSet(0, 2, 0x1234);
        orvel_sim_transcript_clear();
    }
    void TearDown() override {
        for (std::uint32_t r = 0; r < ORVEL_RELAY_COUNT; ++r) orvel_sim_relay_unstick(kBase, r);
    }
    BoardSession Session() {
        GlobalOptions options;
        options.base = "0x300";
        return BoardSession(options);
    }
    std::vector<std::string> Requests() {
        std::vector<std::string> lines;
        std::string text(orvel_sim_transcript_text(nullptr, 0), '\0');
        text.resize(orvel_sim_transcript_text(text.data(), std::uint32_t(text.size() + 1)));
        for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            const std::string l = text.substr(at, end - at);
            if (l.rfind("open ", 0) != 0 && l.rfind("close ", 0) != 0) lines.push_back(l);
        }
        return lines;
    }
};

TEST_F(OnAPreparedBoard, SwitchingOneRelayKeepsTheOthersOfItsGroup) {
    auto session = Session();
    const auto report = orvel::cli::Relay(session, 11, true);
    EXPECT_EQ(report.exit, 0);
    const std::vector<std::string> expected = {
        "unreg h1 card 1 [io 0x300 len 32]", "reg h1 [io 0x300 len 32] -> card 2",
        "R h1 0x309 -> 0x04", "W h1 0x309 0x0C", "R h1 0x309 -> 0x0C"};
    EXPECT_EQ(Requests(), expected);
}

TEST_F(OnAPreparedBoard, ARelayThatDoesNotFollowIsReportedAndFails) {
    orvel_sim_relay_stick(kBase, 12, 0);
    auto session = Session();
    const auto report = orvel::cli::Relay(session, 12, true);
    EXPECT_EQ(report.exit, 1);
    EXPECT_EQ(report.json["follows"], false);
    EXPECT_EQ(report.warnings,
              "orvel: relay 12 does not follow: switched on, reads back off (stuck or dead contact?)\n");
}

TEST_F(OnAPreparedBoard, SelftestNamesAStuckRelayAndRestoresTheGroups) {
    orvel_sim_relay_stick(kBase, 7, 1);
    auto session = Session();
    const auto report = orvel::cli::Selftest(session, {true, true});
    EXPECT_EQ(report.exit, 1);
    EXPECT_EQ(report.json["pass"], false);
    EXPECT_EQ(report.json["failed_relays"], orvel::cli::Json::array({7}));
    const auto& checks = report.json["checks"];
    EXPECT_EQ(checks.front().dump(), R"({"check":"relays 0..7","pass":false,"detail":"relay 7 stays closed"})");
    for (const auto& check : checks)
        if (check["check"] != "relays 0..7") {
            EXPECT_EQ(check["pass"], true) << check.dump();
        }
    // The groups as they were found (relay 7 read closed), output 2 as its channel read.
    EXPECT_EQ(RelayGroupGet(0, 0), 0x80);
    EXPECT_EQ(RelayGroupGet(0, 1), 0x04);
    EXPECT_EQ(RelayGroupGet(0, 4), 0xA5);
    DigitizerChanSet(0, 2);
    EXPECT_EQ(Digitize(0), 0x1234);
}

TEST_F(OnAPreparedBoard, SelftestWalksEachRelayAndWritesTheGroupBackAsFound) {
    auto session = Session();
    const auto report = orvel::cli::Selftest(session, {true, false});
    EXPECT_EQ(report.exit, 0) << report.text;
    const auto lines = Requests();
    // Group 1 (port 0x309, found 0x04): each relay on and off with the rest
    // of the group as found, then the group as found.
    std::vector<std::string> writes, expected;
    for (const auto& l : lines)
        if (l.rfind("W h1 0x309 ", 0) == 0) writes.push_back(l);
    for (int bit = 0; bit < 8; ++bit) {
        expected.push_back(orvel::cli::Format("W h1 0x309 0x%02X", 0x04 | (1 << bit)));
        expected.push_back(orvel::cli::Format("W h1 0x309 0x%02X", 0x04 & ~(1 << bit)));
    }
    expected.push_back("W h1 0x309 0x04");
    EXPECT_EQ(writes, expected);
    // The enables exercised and left off; at the end every group read back as found.
    std::vector<std::string> enables;
    for (const auto& l : lines)
        if (l.rfind("W h1 0x30C 0x0", 0) == 0 && l.size() == 15 && l.back() >= '8') enables.push_back(l);
    EXPECT_EQ(enables, (std::vector<std::string>{"W h1 0x30C 0x0A", "W h1 0x30C 0x0B", "W h1 0x30C 0x0A",
                                                 "W h1 0x30C 0x08"}));
    const std::vector<std::string> tail(lines.end() - 6, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"R h1 0x308 -> 0x00", "R h1 0x309 -> 0x04", "R h1 0x30A -> 0x00",
                                              "R h1 0x310 -> 0x00", "R h1 0x311 -> 0xA5", "R h1 0x312 -> 0x00"}));
}

TEST_F(OnAPreparedBoard, ABoardWhosePortsAreNotClaimedIsNotTouched) {
    orvel_sim_registrations_refused_set(1);
    auto session = Session();
    const auto report = orvel::cli::Relay(session, 10, false);
    orvel_sim_registrations_refused_set(0);
    EXPECT_EQ(report.exit, 1);
    EXPECT_EQ(report.warnings,
              "orvel: board 0 at 0x300 cannot be used: ports not claimed (does another program hold these ports?)\n");
    EXPECT_EQ(report.json.dump(),
              R"({"command":"relay","board":0,"base":768,"faults":["ports not claimed"],"error":"board not placed"})");
    for (const auto& line : Requests()) EXPECT_TRUE(line.rfind("reg", 0) == 0 || line.rfind("unreg", 0) == 0) << line;
}

// Relay 10 off, with the driver failing from the group's read on: a read
// that failed must not be written back, which would switch relay 10 (and
// its group) as if the board had read 0.
TEST_F(OnAPreparedBoard, AGroupThatCouldNotBeReadIsNotWrittenBack) {
    auto session = Session();
    orvel_sim_requests_failing_after(2);   // the placing's two registration requests
    const auto report = orvel::cli::Relay(session, 11, true);
    orvel_sim_requests_failing_set(0);
    if ((FaultFlagsGet(0) & ORVEL_FAULT_PORT_ACCESS_FAILED) == 0)
        GTEST_SKIP() << "this library does not report a failed port access";
    EXPECT_EQ(report.exit, 1);
    for (const auto& line : Requests()) EXPECT_NE(line.rfind("W ", 0), 0u) << line;
    EXPECT_EQ(RelayGroupGet(0, 1), 0x04);
}

}  // namespace
