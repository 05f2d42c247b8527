// The simulated driver behaves as the real one would towards a caller that
// gets things wrong: that is what makes the other tests' transcripts mean
// something.
#include <gtest/gtest.h>

#include "sim_driver.h"

namespace simdrv {
namespace {

using Lines = std::vector<std::string>;

struct Transfer {
    std::uint32_t command, port, unused[3], data;
};

struct Card {
    std::uint32_t count;
    std::uint32_t items[20][7];
    std::uint32_t reserved, cardHandle;
};
static_assert(sizeof(Card) == 572, "card record");

Card OneRange(std::uint32_t first) {
    Card c{};
    c.count = 1;
    c.items[0][0] = 3;
    c.items[0][1] = 1;
    c.items[0][2] = first;
    c.items[0][3] = 32;
    return c;
}

class SimDriverTest : public testing::Test {
protected:
    void SetUp() override { d.Reset(); }
    void TearDown() override { d.Reset(); }
    Handle OpenDevice() { return d.Open(kDevicePath, 0x80000000, 3, 3, 0x40000000); }
    Driver& d = TheDriver();
};

TEST_F(SimDriverTest, RefusesMalformedRequests) {
    const Handle h = OpenDevice();
    Transfer t{13, 0x300, {}, 0x12};
    Card c = OneRange(0x300);
    EXPECT_FALSE(d.Request(h, 0x9538240F, &t, 20, nullptr, 0, false));
    EXPECT_FALSE(d.Request(h, 0x95382433, &c, 568, nullptr, 0, false));
    EXPECT_FALSE(d.Request(h, 0x95382400, &t, sizeof t, nullptr, 0, false));
    EXPECT_FALSE(d.Request(kInvalidHandle, 0x9538240F, &t, sizeof t, nullptr, 0, false));
    EXPECT_FALSE(d.Request(0x1234, 0x9538240F, &t, sizeof t, nullptr, 0, false));
    t.command = 11;
    EXPECT_FALSE(d.Request(h, 0x9538240F, &t, sizeof t, nullptr, 0, false));
    EXPECT_FALSE(d.Close(0x1234));
    EXPECT_EQ(d.PortLatch(0x300), 0) << "no refused request may reach a port";
    EXPECT_EQ(d.Transcript(), (Lines{
        "open \\\\.\\WINDRVR access=0x80000000 share=0x3 disposition=3 flags=0x40000000 -> h1",
        "ioctl h1 0x9538240F size=20 -> failed",
        "ioctl h1 0x95382433 size=568 -> failed",
        "ioctl h1 0x95382400 size=24 -> failed",
        "W invalid 0x300 0x12 -> failed",
        "W bad:0x1234 0x300 0x12 -> failed",
        "T h1 command=11 0x300 -> failed",
        "close bad:0x1234 -> failed",
    }));
}

TEST_F(SimDriverTest, OpensOnlyItsOwnDeviceWhilePresent) {
    EXPECT_EQ(d.Open("\\\\.\\OTHER", 0, 0, 3, 0), kInvalidHandle);
    d.SetPresent(false);
    EXPECT_EQ(OpenDevice(), kInvalidHandle);
    d.SetPresent(true);
    EXPECT_NE(OpenDevice(), kInvalidHandle);
    EXPECT_EQ(d.OpenHandleCount(), 1);
}

TEST_F(SimDriverTest, PortRangesBelongToOneHandle) {
    const Handle a = OpenDevice(), b = OpenDevice();
    Card ca = OneRange(0x300), cb = OneRange(0x31F), cc = OneRange(0x310);
    ASSERT_TRUE(d.Request(a, 0x95382433, &ca, sizeof ca, nullptr, 0, false));
    EXPECT_EQ(ca.cardHandle, 1u);
    EXPECT_FALSE(d.Request(b, 0x95382433, &cb, sizeof cb, nullptr, 0, false));
    EXPECT_EQ(cb.cardHandle, 0u);
    EXPECT_TRUE(d.Request(a, 0x95382433, &cc, sizeof cc, nullptr, 0, false)) << "own ranges may overlap";
    EXPECT_FALSE(d.Request(b, 0x95382437, &ca, sizeof ca, nullptr, 0, false)) << "not b's card";
    EXPECT_TRUE(d.Close(a));
    EXPECT_EQ(d.RegisteredRangeCount(), 0) << "closing a handle frees its ranges";
    EXPECT_TRUE(d.Request(b, 0x95382433, &cb, sizeof cb, nullptr, 0, false));
}

TEST_F(SimDriverTest, PortModelsAndScripts) {
    const Handle h = OpenDevice();
    auto read = [&](std::uint32_t port) {
        Transfer t{10, port, {}, 0};
        d.Request(h, 0x9538240F, &t, sizeof t, nullptr, 0, false);
        return t.data;
    };
    auto write = [&](std::uint32_t port, std::uint32_t data) {
        Transfer w{13, port, {}, data};
        d.Request(h, 0x9538240F, &w, sizeof w, nullptr, 0, false);
    };
    write(0x308, 0x1A5);
    EXPECT_EQ(read(0x308), 0xFFu) << "no range registered: nothing drives the bus";
    Card c = OneRange(0x300);
    ASSERT_TRUE(d.Request(h, 0x95382433, &c, sizeof c, nullptr, 0, false));
    write(0x308, 0x1A5);
    EXPECT_EQ(read(0x308), 0xA5u) << "the board's relay latch reads back";
    EXPECT_EQ(read(0x313), 0xFFu) << "an unused port of the board";
    EXPECT_EQ(read(0x320), 0xFFu) << "past the registered range";

    d.ScriptPort(0x30B, {2, 2, 0});
    EXPECT_EQ((std::vector<std::uint32_t>{read(0x30B), read(0x30B), read(0x30B), read(0x30B)}),
              (std::vector<std::uint32_t>{2, 2, 0, 0}))
        << "a script answers in turn, then keeps its last byte";

    d.SetPortModel(PortModel::Loopback);
    write(0x2F0, 0x5A);
    EXPECT_EQ(read(0x2F0), 0x5Au) << "loopback: any port reads its last write";
    EXPECT_EQ(read(0x2F1), 0u);
}

// The null model is what the benchmarks measure the library against: it must
// answer every request at once and leave no trace but the count.
TEST_F(SimDriverTest, NullModelAnswersEverythingAndKeepsNothing) {
    const Handle h = OpenDevice();
    d.ClearLog();
    const std::uint64_t before = d.RequestCount();
    d.SetPortModel(PortModel::Null);
    Transfer w{13, 0x308, {}, 0xA5};
    EXPECT_TRUE(d.Request(h, 0x9538240F, &w, sizeof w, nullptr, 0, false));
    Transfer r{10, 0x308, {}, 0x77};
    EXPECT_TRUE(d.Request(h, 0x9538240F, &r, sizeof r, nullptr, 0, false));
    EXPECT_EQ(r.data, 0x77u) << "a read leaves the record as it came";
    EXPECT_TRUE(d.Request(kInvalidHandle, 0x9538240F, &w, sizeof w, nullptr, 0, false))
        << "every request succeeds";
    Card c = OneRange(0x300);
    EXPECT_TRUE(d.Request(h, 0x95382433, &c, sizeof c, nullptr, 0, false));
    EXPECT_EQ(c.cardHandle, 1u) << "a registration is answered as accepted";
    EXPECT_TRUE(d.Request(h, 0x95382437, &c, sizeof c, nullptr, 0, false));

    EXPECT_EQ(d.RequestCount() - before, 5u);
    EXPECT_TRUE(d.Calls().empty()) << "nothing logged";
    EXPECT_EQ(d.RegisteredRangeCount(), 0);
    EXPECT_EQ(d.PortLatch(0x308), 0) << "no port written";

    d.SetPortModel(PortModel::Boards);
    EXPECT_FALSE(d.Request(kInvalidHandle, 0x9538240F, &w, sizeof w, nullptr, 0, false));
    d.SetPortModel(PortModel::Null);
    d.Reset();
    EXPECT_FALSE(d.Request(kInvalidHandle, 0x9538240F, &w, sizeof w, nullptr, 0, false))
        << "a reset driver has its board model again";
    EXPECT_EQ(d.RequestCount(), 1u) << "and counts afresh";
}

TEST_F(SimDriverTest, LogStaysWithinItsLimit) {
    d.SetLogLimit(10);
    for (int i = 0; i < 25; ++i) OpenDevice();
    EXPECT_LE(d.Calls().size(), 10u);
    EXPECT_EQ(d.Calls().back().line.substr(d.Calls().back().line.size() - 5), "> h25")
        << "the newest calls are kept";
    d.SetLogLimit(0);
    OpenDevice();
    EXPECT_LE(d.Calls().size(), 10u);
    EXPECT_EQ(d.OpenHandleCount(), 26) << "the log's limit changes nothing the driver does";
}

TEST_F(SimDriverTest, FailedRequestsChangeNothing) {
    const Handle h = OpenDevice();
    d.SetFailRequests(true);
    Transfer t{10, 0x300, {}, 0x77};
    Card c = OneRange(0x300);
    EXPECT_FALSE(d.Request(h, 0x9538240F, &t, sizeof t, nullptr, 0, false));
    EXPECT_FALSE(d.Request(h, 0x95382433, &c, sizeof c, nullptr, 0, false));
    EXPECT_EQ(t.data, 0x77u);
    EXPECT_EQ(c.cardHandle, 0u);
    EXPECT_EQ(d.RegisteredRangeCount(), 0);
}

TEST_F(SimDriverTest, FailsFromAChosenRequestOn) {
    const Handle h = OpenDevice();
    d.SetFailRequestsAfter(2);
    Transfer t{13, 0x2F0, {}, 1};
    std::vector<bool> served;
    for (int i = 0; i < 4; ++i) served.push_back(d.Request(h, 0x9538240F, &t, sizeof t, nullptr, 0, false));
    EXPECT_EQ(served, (std::vector<bool>{true, true, false, false}));
    d.SetFailRequests(false);
    EXPECT_TRUE(d.Request(h, 0x9538240F, &t, sizeof t, nullptr, 0, false)) << "serving again cancels it";
    d.SetFailRequestsAfter(0);
    EXPECT_FALSE(d.Request(h, 0x9538240F, &t, sizeof t, nullptr, 0, false));
}

TEST_F(SimDriverTest, SkippedReadsSucceedWithoutTouchingThePort) {
    const Handle h = OpenDevice();
    d.SetPortModel(PortModel::Loopback);
    d.ScriptPort(0x2F1, {7, 8});
    d.SetSkipReads(true);
    Transfer w{13, 0x2F0, {}, 0x5A}, r{10, 0x2F1, {}, 0x99};
    EXPECT_TRUE(d.Request(h, 0x9538240F, &w, sizeof w, nullptr, 0, false));
    EXPECT_TRUE(d.Request(h, 0x9538240F, &r, sizeof r, nullptr, 0, false));
    EXPECT_EQ(r.data, 0x99u) << "the caller's data field is left as it was";
    EXPECT_EQ(d.PortLatch(0x2F0), 0x5A) << "writes are still performed";
    d.SetSkipReads(false);
    r.data = 0;
    d.Request(h, 0x9538240F, &r, sizeof r, nullptr, 0, false);
    EXPECT_EQ(r.data, 7u) << "a skipped read did not consume the script";
    EXPECT_EQ(d.Transcript().back(), "R h1 0x2F1 -> 0x07");
    EXPECT_EQ(d.Transcript()[2], "R h1 0x2F1 @20=0x99 -> not read");
}

// Ranges are compared in 64 bits: one running past the last port neither
// wraps round to port 0 nor lets a neighbour overlap it unseen.
TEST_F(SimDriverTest, RangesAtTheTopOfThePortSpaceDoNotWrap) {
    const Handle a = OpenDevice(), b = OpenDevice();
    Card top = OneRange(0xFFFFFFF0), below = OneRange(0xFFFFFFE0), bottom = OneRange(0);
    ASSERT_TRUE(d.Request(a, 0x95382433, &top, sizeof top, nullptr, 0, false));
    EXPECT_FALSE(d.Request(b, 0x95382433, &below, sizeof below, nullptr, 0, false))
        << "0xFFFFFFE0..+32 overlaps 0xFFFFFFF0..";
    EXPECT_TRUE(d.Request(b, 0x95382433, &bottom, sizeof bottom, nullptr, 0, false))
        << "ports 0..31 are not part of a range that ends past 0xFFFFFFFF";
    Transfer w{13, 0xFFFFFFF8, {}, 0x3C}, r{10, 0xFFFFFFF8, {}, 0};
    d.Request(a, 0x9538240F, &w, sizeof w, nullptr, 0, false);
    d.Request(a, 0x9538240F, &r, sizeof r, nullptr, 0, false);
    EXPECT_EQ(r.data, 0x3Cu) << "the board at the top answers its relay port";
    EXPECT_EQ(d.BoardAt(0).RelayGroup(0), 0) << "and the board at 0 saw nothing of it";
}

}  // namespace
}  // namespace simdrv
