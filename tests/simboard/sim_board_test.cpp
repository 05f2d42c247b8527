// The simulated board, reached the way an application reaches a real one:
// through the library's functions, the stand-in kernel services and the
// simulated driver. Each test states the board's whole traffic.
#include <gtest/gtest.h>

#include "orvel.h"
#include "sim_driver.h"

namespace {

using Lines = std::vector<std::string>;

// Board 0 holds driver handle h1 and sits at 0x300 (card 1) for every test.
class SimBoardTest : public testing::Test {
protected:
    // Runs once before any test, so board 0's range registration happens outside every test and no
    // expected transcript holds a reg line for h1.
    static void SetUpTestSuite() { SetBaseAdrs(0, 0x300); }
    void SetUp() override {
        driver.BoardsClear();
        BoardReset(0);
        // Cleared last, so the reset's own port accesses never show in a test's transcript.
        driver.ClearLog();
    }
    // Returns the calls since SetUp or the previous Traffic(), then empties the log so the next
    // check starts afresh.
    Lines Traffic() {
        Lines lines = driver.Transcript();
        driver.ClearLog();
        return lines;
    }
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    // The simulated board itself: setting inputs or advancing counters through it adds no
    // transcript line, as the counters test's first expected line shows.
    orvel::sim::SimBoard& board = driver.BoardAt(0x300);
};

TEST_F(SimBoardTest, DigitizerLoopsTheAnalogOutputsBack) {
    DacOutputSet(0, 1, 0x1234);
    DigitizerChanSet(0, 1);
    EXPECT_EQ(Digitize(0), 0x1234);
    // DacOutputSet writes the low byte to 0x302 and the high byte to 0x303, then reads 0x300;
    // Digitize writes 0x30D, polls status 0x30B until it reads 0, then reads the result low at
    // 0x30C and high at 0x30D.
    EXPECT_EQ(Traffic(), (Lines{
        "W h1 0x302 0x34", "W h1 0x303 0x12", "R h1 0x300 -> 0x00",
        "W h1 0x30C 0x01",
        "W h1 0x30D 0x00", "R h1 0x30B -> 0x00", "R h1 0x30C -> 0x34", "R h1 0x30D -> 0x12",
    }));

    // Every output on its own channel, every input on its own.
    const std::int32_t dac[4] = {0x0000, 0x00FF, 0x8001, 0xFFFF};
    for (int n = 0; n < 4; ++n) DacOutputSet(0, n, dac[n]);
    // Channels 4 to 7 read the board's own inputs, e.g. channel 5 gets 0x1111 * 5 = 0x5555;
    // channels 0 to 3 loop back the outputs above, and 0x8001 and 0xFFFF come back unsigned.
    for (unsigned ch = 4; ch < 8; ++ch) board.InputSet(ch, std::uint16_t(0x1111 * ch));
    for (int ch = 0; ch < 8; ++ch) {
        DigitizerChanSet(0, ch);
        EXPECT_EQ(Digitize(0), ch < 4 ? dac[ch] : 0x1111 * ch) << "channel " << ch;
    }
}

TEST_F(SimBoardTest, BusyConverterIsPolledThenTimesOut) {
    board.InputSet(5, 0x0ABC);
    board.BusyReadsSet(2);
    DigitizerChanSet(0, 5);
    driver.ClearLog();
    EXPECT_EQ(Digitize(0), 0x0ABC);
    EXPECT_EQ(Traffic(), (Lines{
        "W h1 0x30D 0x00", "R h1 0x30B -> 0x02", "R h1 0x30B -> 0x02", "R h1 0x30B -> 0x00",
        "R h1 0x30C -> 0xBC", "R h1 0x30D -> 0x0A",
    }));

    board.BusyReadsSet(200);   // the last allowed status read finds it idle
    EXPECT_EQ(Digitize(0), 0x0ABC);
    // One start write, 200 busy status reads plus the idle one, then two data reads: 1 + 201 + 2 =
    // 204 lines.
    EXPECT_EQ(Traffic().size(), 1u + 201u + 2u);
    board.BusyReadsSet(201);   // one more and the library gives up
    EXPECT_EQ(Digitize(0), ORVEL_DIGITIZE_TIMEOUT);
    const Lines lines = Traffic();
    // All 201 status reads the library makes find it busy, so it returns the timeout without
    // touching the data ports.
    EXPECT_EQ(lines.size(), 1u + 201u);
    EXPECT_EQ(lines.back(), "R h1 0x30B -> 0x02");
}

TEST_F(SimBoardTest, StuckRelayShowsInReadBackNotInTheShadow) {
    board.RelayStick(10, false);   // welded open
    board.RelayStick(11, true);    // welded closed
    RelayChanSet(0, 10, 1);
    // Relay 10 is bit 0x04 of group 1 and relay 11 bit 0x08; the Output getters answer from the
    // library's shadow with no traffic, so six calls give one write and three reads of 0x309.
    EXPECT_EQ(RelayChanOutputGet(0, 10), 0x04) << "the library commanded it";
    EXPECT_EQ(RelayChanGet(0, 10), 0) << "the board did not follow";
    EXPECT_EQ(RelayChanGet(0, 11), 0x08);
    EXPECT_EQ(RelayChanOutputGet(0, 11), 0);
    EXPECT_EQ(RelayGroupGet(0, 1), 0x08);
    EXPECT_EQ(RelayGroupOutputGet(0, 1), 0x04);
    EXPECT_EQ(Traffic(), (Lines{
        "W h1 0x309 0x04", "R h1 0x309 -> 0x08", "R h1 0x309 -> 0x08", "R h1 0x309 -> 0x08",
    }));
    board.RelayUnstick(10);
    RelayGroupSet(0, 1, 0x104);
    // Freed relay 10 now follows the commanded 0x04 while stuck relay 11 keeps its 0x08, so the
    // group reads back 0x0C.
    EXPECT_EQ(RelayGroupGet(0, 1), 0x0C) << "freed relay follows, the stuck one does not";
    EXPECT_EQ(board.RelayGroup(1), 0x0C);
}

TEST_F(SimBoardTest, CountersCountResetAndWrap) {
    board.CounterAdvance(2, 0x1234);
    EXPECT_EQ(CounterGet(0, 2), 0x1234);
    EXPECT_EQ(CounterGet(0, 6), 0x1234) << "counter numbers are masked";
    EXPECT_EQ(CounterGet(0, 1), 0);
    CounterReset(0, 2);
    EXPECT_EQ(CounterGet(0, 2), 0);
    board.CounterAdvance(3, 0x1FFFF);
    // 0x1FFFF leaves the counter at its low 16 bits, 0xFFFF; two more steps give 0x10001, which
    // wraps to 1.
    EXPECT_EQ(CounterGet(0, 3), 0xFFFF);
    board.CounterAdvance(3, 2);
    EXPECT_EQ(CounterGet(0, 3), 1) << "16-bit counters wrap";
    CountersModeSet(0, 5);
    EXPECT_EQ(board.CountersMode(), 5u);
    EXPECT_EQ(CounterGet(0, 3), 1) << "a mode write is not a reset";
    const Lines lines = Traffic();
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
              (Lines{"W h1 0x30E 0x02", "R h1 0x30F -> 0x12", "R h1 0x30E -> 0x34"}));
    EXPECT_EQ(lines[9], "W h1 0x30E 0x06") << "reset of counter 2";
}

TEST_F(SimBoardTest, WatchdogFiresAfterItsLimitOfAccessesWithoutARefresh) {
    board.WatchdogLimitSet(3);
    WatchdogEnableSet(0, 1);
    for (int round = 0; round < 5; ++round) {
        RelayChanSet(0, 0, round & 1);
        StatusGet(0);
        // Each round makes two accesses, a relay write and a status read, before its refresh: one
        // under the limit of three.
        WatchdogRefresh(0);
    }
    EXPECT_FALSE(board.WatchdogExpired()) << "two accesses between refreshes";
    RelayChanSet(0, 1, 1);
    RelayChanSet(0, 2, 1);
    RelayChanSet(0, 3, 1);
    EXPECT_FALSE(board.WatchdogExpired());
    RelayChanSet(0, 4, 1);
    EXPECT_TRUE(board.WatchdogExpired());
    const Lines lines = Traffic();
    // Relays 1 to 4 set in group 0, relay 0 cleared in the last round, give 0x02 | 0x04 | 0x08 |
    // 0x10 = 0x1E; it is the fourth access since the refresh that fires it.
    EXPECT_EQ(lines.back(), "W h1 0x308 0x1E (watchdog fired)");
    WatchdogRefresh(0);
    EXPECT_TRUE(board.WatchdogExpired()) << "a late refresh does not undo it";
    WatchdogEnableSet(0, 0);
    WatchdogEnableSet(0, 1);
    EXPECT_FALSE(board.WatchdogExpired()) << "enabled afresh";
    DacsEnableSet(0, 1);
    EXPECT_TRUE(board.DacsEnabled());
    // Writing the DAC enable leaves the watchdog enable set, so the library keeps the other bit
    // when it writes the shared port.
    EXPECT_TRUE(board.WatchdogEnabled()) << "both enables share the control port";
}

TEST_F(SimBoardTest, OnlyRegisteredRangesAnswer) {
    SetBaseAdrs(1, 0x340);
    RelayGroupSet(1, 0, 0x5A);
    EXPECT_EQ(RelayGroupGet(1, 0), 0x5A);
    EXPECT_EQ(RelayGroupGet(0, 0), 0) << "the two boards are apart";
    SetBaseAdrs(2, 0x330);   // overlaps board 1: the driver refuses it
    EXPECT_EQ(FaultFlagsGet(2), ORVEL_FAULT_RANGE_NOT_REGISTERED);
    EXPECT_EQ(StatusGet(2), 0xFF) << "0x33B belongs to no registered range";
    SetBaseAdrs(3, 0x400);
    // Moving board 3 to 0 sends no unregister, so no line appears, and its status read goes to
    // base 0 plus 0x0B.
    SetBaseAdrs(3, 0);       // unplaced, its range stays claimed at 0x400
    EXPECT_EQ(StatusGet(3), 0xFF) << "port 0x0B: an empty bus";
    EXPECT_EQ(Traffic(), (Lines{
        "reg h2 [io 0x340 len 32] -> card 2", "W h2 0x348 0x5A", "R h2 0x348 -> 0x5A",
        "R h1 0x308 -> 0x00",
        "reg h3 [io 0x330 len 32] -> refused", "R h3 0x33B -> 0xFF",
        "reg h4 [io 0x400 len 32] -> card 3", "R h4 0xB -> 0xFF",
    }));
}

}  // namespace
