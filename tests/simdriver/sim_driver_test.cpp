// The simulated driver behaves as the real one would towards a caller that
// gets things wrong: that is what makes the other tests' transcripts mean
// something.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "driver_protocol.h"
#include "null_driver.h"
#include "sim_control.h"
#include "sim_driver.h"

namespace orvel::sim {
namespace {

using Lines = std::vector<std::string>;

// Value-initialised, so cardHandle starts at 0 and a test can tell whether the driver filled it
// in; the single I/O item covers ports first to first + length - 1.
CardRecord OneRange(std::uint32_t first, std::uint32_t length = 32) {
    CardRecord c{};
    c.itemCount = 1;
    c.items[0] = {kItemIo, kItemIoFlag, first, length, {}};
    return c;
}

class SimDriverTest : public testing::Test {
protected:
    // TheDriver is one object for the whole process, so handles, ranges, scripts, the log and the
    // failure switches are reset on both sides of each test.
    void SetUp() override { d.Reset(); }
    void TearDown() override { d.Reset(); }
    // These access, share, disposition and flag values come back verbatim in the open lines of the
    // expected transcripts.
    Handle OpenDevice() { return d.Open(kDevicePath, 0x80000000, 3, 3, 0x40000000); }
    // The record goes in as input only, with no output buffer and not overlapped; the driver
    // writes its answer, read data or card handle, back into that same record.
    bool Send(Handle h, TransferRecord& t) { return d.Request(h, kIoctlTransfer, &t, sizeof t, nullptr, 0, false); }
    bool Register(Handle h, CardRecord& c) { return d.Request(h, kIoctlCardRegister, &c, sizeof c, nullptr, 0, false); }
    bool Unregister(Handle h, CardRecord& c) { return d.Request(h, kIoctlCardUnregister, &c, sizeof c, nullptr, 0, false); }
    std::uint32_t Read(Handle h, std::uint32_t port) {
        TransferRecord t{kReadPortByte, port, {}, 0};
        Send(h, t);
        // A refused request leaves the data field as it was, so a refused read returns the initial
        // 0.
        return t.data;
    }
    void Write(Handle h, std::uint32_t port, std::uint32_t data) {
        TransferRecord t{kWritePortByte, port, {}, data};
        Send(h, t);
    }
    Driver& d = TheDriver();
};

TEST_F(SimDriverTest, RefusesMalformedRequests) {
    const Handle h = OpenDevice();
    TransferRecord t{kWritePortByte, 0x300, {}, 0x12};
    CardRecord c = OneRange(0x300);
    // Size 20 is four short of the transfer record's 24; wrong sizes and the unknown code are
    // logged as raw ioctl lines, while a full-sized transfer failing on its handle or command is
    // logged as its port access.
    EXPECT_FALSE(d.Request(h, kIoctlTransfer, &t, 20, nullptr, 0, false));
    EXPECT_FALSE(d.Request(h, kIoctlCardRegister, &c, 568, nullptr, 0, false));
    EXPECT_FALSE(d.Request(h, 0x95382400, &t, sizeof t, nullptr, 0, false));
    EXPECT_FALSE(d.Request(h, kIoctlTransfer, nullptr, sizeof t, &t, 4, true));
    EXPECT_FALSE(d.Request(kInvalidHandle, kIoctlTransfer, &t, sizeof t, nullptr, 0, false));
    EXPECT_FALSE(d.Request(0x1234, kIoctlTransfer, &t, sizeof t, nullptr, 0, false));
    t.command = 11;
    EXPECT_FALSE(Send(h, t));
    EXPECT_FALSE(d.Close(0x1234));
    EXPECT_EQ(d.Open(nullptr, 0, 0, 3, 0), kInvalidHandle);
    EXPECT_EQ(d.PortLatch(0x300), 0) << "no refused request may reach a port";
    EXPECT_EQ(d.Transcript(), (Lines{
        "open \\\\.\\WINDRVR access=0x80000000 share=0x3 disposition=3 flags=0x40000000 -> h1",
        "ioctl h1 0x9538240F size=20 -> failed",
        "ioctl h1 0x95382433 size=568 -> failed",
        "ioctl h1 0x95382400 size=24 -> failed",
        "ioctl h1 0x9538240F size=24 -> failed out=4 overlapped",
        "W invalid 0x300 0x12 -> failed",
        "W bad:0x1234 0x300 0x12 -> failed",
        "T h1 command=11 0x300 -> failed",
        "close bad:0x1234 -> failed",
        "open (null) access=0x0 share=0x0 disposition=3 flags=0x0 -> invalid",
    }));
}

TEST_F(SimDriverTest, OpensOnlyItsOwnDeviceWhilePresent) {
    EXPECT_EQ(d.Open("\\\\.\\OTHER", 0, 0, 3, 0), kInvalidHandle);
    d.SetPresent(false);
    EXPECT_EQ(OpenDevice(), kInvalidHandle);
    d.SetPresent(true);
    EXPECT_NE(OpenDevice(), kInvalidHandle);
    // Neither refused open took a slot in the handle table.
    EXPECT_EQ(d.OpenHandleCount(), 1);
}

// Handles are never handed out twice while open, and the table's limit
// fails an open rather than reusing one.
TEST_F(SimDriverTest, HandlesStayDistinctUpToTheLimit) {
    std::vector<Handle> open;
    for (std::uint32_t i = 0; i < kMaxHandles; ++i) open.push_back(OpenDevice());
    std::sort(open.begin(), open.end());
    EXPECT_EQ(std::unique(open.begin(), open.end()), open.end());
    // Sorted, the raw values start at 0x100, and open[5] is 0x114, as the last expected line
    // shows.
    EXPECT_EQ(open.front(), 0x100u);
    EXPECT_EQ(OpenDevice(), kInvalidHandle) << "the table is full";
    // Closing one frees a slot, so the next open succeeds although the table was full.
    EXPECT_TRUE(d.Close(open[5]));
    const Handle again = OpenDevice();
    EXPECT_NE(again, kInvalidHandle);
    EXPECT_NE(again, open[5]) << "a closed handle's number is not given out at once";
    EXPECT_FALSE(d.Close(open[5])) << "the closed handle stays closed";
    // A closed handle is printed as bad: with its raw value, like one never opened.
    EXPECT_EQ(d.Transcript().back(), "close bad:0x114 -> failed");
}

TEST_F(SimDriverTest, PortRangesBelongToOneHandle) {
    const Handle a = OpenDevice(), b = OpenDevice();
    CardRecord ca = OneRange(0x300), cb = OneRange(0x31F), cc = OneRange(0x310);
    ASSERT_TRUE(Register(a, ca));
    EXPECT_EQ(ca.cardHandle, 1u);
    // 0x31F is the last port of a's range 0x300 to 0x31F, so a one-port overlap is enough to
    // refuse b.
    EXPECT_FALSE(Register(b, cb));
    // A refused registration leaves cardHandle at 0; a's first granted card got 1.
    EXPECT_EQ(cb.cardHandle, 0u);
    EXPECT_TRUE(Register(a, cc)) << "own ranges may overlap";
    EXPECT_FALSE(Unregister(b, ca)) << "not b's card";
    EXPECT_TRUE(d.Close(a));
    // The close releases both of a's ranges, the overlapping pair included, which frees 0x31F for
    // b below.
    EXPECT_EQ(d.RegisteredRangeCount(), 0) << "closing a handle frees its ranges";
    EXPECT_TRUE(Register(b, cb));
}

// Where a handle's own ranges overlap, the oldest registration answers.
TEST_F(SimDriverTest, OverlappingOwnRangesAnswerFromTheOldest) {
    const Handle h = OpenDevice();
    CardRecord first = OneRange(0x300), second = OneRange(0x308);
    ASSERT_TRUE(Register(h, first));
    ASSERT_TRUE(Register(h, second));
    Write(h, 0x310, 0x11);   // relay group 3 of the board at 0x300, group 0 of the one at 0x308
    EXPECT_EQ(d.BoardAt(0x300).RelayGroup(3), 0x11);
    EXPECT_EQ(d.BoardAt(0x308).RelayGroup(0), 0x00);
    // Releasing the oldest registration hands the shared ports to the next one, so the same write
    // now reaches the board at 0x308.
    ASSERT_TRUE(Unregister(h, first));
    Write(h, 0x310, 0x22);
    EXPECT_EQ(d.BoardAt(0x308).RelayGroup(0), 0x22) << "with the older one released, the other answers";
}

TEST_F(SimDriverTest, BoardsAndScripts) {
    const Handle h = OpenDevice();
    // 0x1A5 is wider than a byte; the latch, and later the board, keep only 0xA5.
    Write(h, 0x308, 0x1A5);
    EXPECT_EQ(Read(h, 0x308), 0xFFu) << "no range registered: nothing drives the bus";
    EXPECT_EQ(d.PortLatch(0x308), 0xA5) << "the port's latch holds the byte";
    CardRecord c = OneRange(0x300);
    ASSERT_TRUE(Register(h, c));
    Write(h, 0x308, 0x1A5);
    EXPECT_EQ(Read(h, 0x308), 0xA5u) << "the board's relay latch reads back";
    EXPECT_EQ(Read(h, 0x313), 0xFFu) << "an unused port of the board";
    EXPECT_EQ(Read(h, 0x320), 0xFFu) << "past the registered range";

    // The script answers reads of the registered board's own status port ahead of the board.
    d.ScriptPort(0x30B, {2, 2, 0});
    EXPECT_EQ((std::vector<std::uint32_t>{Read(h, 0x30B), Read(h, 0x30B), Read(h, 0x30B), Read(h, 0x30B)}),
              (std::vector<std::uint32_t>{2, 2, 0, 0}))
        << "a script answers in turn, then keeps its last byte";
    d.ScriptPort(0x30B, {});
    EXPECT_EQ(Read(h, 0x30B), 0u) << "an empty script keeps the last byte";
    // Scripts for kMaxScripts new ports push out the one for 0x30B, the oldest, so 0x30B reads the
    // board's own byte again.
    for (std::uint32_t port = 0x400; port < 0x400 + kMaxScripts; ++port) d.ScriptPort(port, {7});
    EXPECT_EQ(Read(h, 0x30B), 0x00u) << "scripting more ports than the driver keeps drops the oldest script";
    EXPECT_EQ(Read(h, 0x400 + kMaxScripts - 1), 7u);
}

// The null driver is what the benchmarks measure the library against: it
// must answer every request at once and leave no trace but the count, in
// the simulated driver least of all.
TEST_F(SimDriverTest, NullDriverAnswersEverythingAndKeepsNothing) {
    // A separate NullDriver instance; nothing it serves passes through d, which is checked below.
    NullDriver null;
    TransferRecord w{kWritePortByte, 0x308, {}, 0xA5}, r{kReadPortByte, 0x308, {}, 0x77};
    CardRecord c = OneRange(0x300);
    const Handle h = null.Open(kDevicePath, 0, 0, 3, 0);
    EXPECT_NE(h, kInvalidHandle);
    EXPECT_TRUE(null.Request(h, kIoctlTransfer, &w, sizeof w, nullptr, 0, false));
    EXPECT_TRUE(null.Request(h, kIoctlTransfer, &r, sizeof r, nullptr, 0, false));
    EXPECT_EQ(r.data, 0x77u) << "a read leaves the record as it came";
    EXPECT_TRUE(null.Request(kInvalidHandle, kIoctlTransfer, &w, sizeof w, nullptr, 0, false))
        << "every request succeeds";
    EXPECT_TRUE(null.Request(h, kIoctlCardRegister, &c, sizeof c, nullptr, 0, false));
    EXPECT_EQ(c.cardHandle, 1u) << "a registration is answered as accepted";
    EXPECT_TRUE(null.Request(h, kIoctlCardUnregister, &c, sizeof c, nullptr, 0, false));
    EXPECT_TRUE(null.Close(h));
    // Five Requests: two transfers, the invalid-handle one, the registration and the
    // unregistration; Open and Close are not counted.
    EXPECT_EQ(null.RequestCount(), 5u);

    EXPECT_EQ(d.RequestCount(), 0u);
    EXPECT_TRUE(d.Transcript().empty());
    EXPECT_EQ(d.PortLatch(0x308), 0);
    // Serve switches which driver ServingDriver returns; nullptr goes back to the simulated driver
    // d.
    Serve(&null);
    EXPECT_EQ(&ServingDriver(), &null);
    Serve(nullptr);
    EXPECT_EQ(&ServingDriver(), &d);
}

TEST_F(SimDriverTest, LogKeepsTheNewestCallsWithinItsLimit) {
    d.SetLogLimit(10);
    for (int i = 0; i < 25; ++i) OpenDevice();
    const Lines lines = d.Transcript();
    ASSERT_EQ(lines.size(), 10u);
    // The 25 opens are h1 to h25; keeping the newest ten leaves h16 to h25.
    EXPECT_EQ(lines.front().substr(lines.front().size() - 5), "> h16");
    EXPECT_EQ(lines.back().substr(lines.back().size() - 5), "> h25") << "the newest calls are kept";
    d.SetLogLimit(4);
    EXPECT_EQ(d.Transcript(), Lines(lines.end() - 4, lines.end())) << "a smaller limit keeps the newest";
    d.SetLogLimit(0);
    OpenDevice();
    EXPECT_TRUE(d.Transcript().empty());
    // The 25 opens above plus this one make 26 handles held, although nothing was logged.
    EXPECT_EQ(d.OpenHandleCount(), 26) << "the log's limit changes nothing the driver does";
}

// Calls keep each request's record as it arrived, before the driver answered.
TEST_F(SimDriverTest, CallsKeepTheRecordsAsSent) {
    const Handle h = OpenDevice();
    CardRecord c = OneRange(0x300);
    ASSERT_TRUE(Register(h, c));
    Read(h, 0x308);
    const std::vector<Call> calls = d.Calls();
    // One open, one registration and one transfer: three calls.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Call::Kind::Open);
    EXPECT_EQ(calls[0].handle, h);
    EXPECT_EQ(calls[1].code, kIoctlCardRegister);
    ASSERT_EQ(calls[1].record.size(), sizeof(CardRecord));
    // The driver answered with card handle 1, yet the stored record holds 0, so the record was
    // kept before the answer was written.
    EXPECT_EQ(calls[1].record[offsetof(CardRecord, cardHandle)], 0) << "the card handle came back in the answer only";
    // The read's 24 raw bytes: the command value 10 first, then port 0x308 in little-endian order,
    // and the data field at offset 20 still 0 as sent.
    EXPECT_EQ(calls[2].record, (std::vector<std::uint8_t>{10, 0, 0, 0, 0x08, 0x03, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(calls[2].line, "R h1 0x308 -> 0x00");
}

// The transcript through sim_control.h, as C and Python read it.
TEST_F(SimDriverTest, TranscriptTextThroughTheCInterface) {
    const Handle h = OpenDevice();
    Write(h, 0x2F0, 0x5A);
    const std::string expected =
        "open \\\\.\\WINDRVR access=0x80000000 share=0x3 disposition=3 flags=0x40000000 -> h1\n"
        "W h1 0x2F0 0x5A\n";
    // A null buffer with size 0 only measures: the return is the full text length without the
    // terminator.
    EXPECT_EQ(orvel_sim_transcript_text(nullptr, 0), expected.size());
    std::vector<char> buffer(expected.size() + 1, 'x');
    EXPECT_EQ(orvel_sim_transcript_text(buffer.data(), std::uint32_t(buffer.size())), expected.size());
    EXPECT_EQ(std::string(buffer.data()), expected);
    char small[6];
    // The return is the full length even when the buffer is too small, so a caller detects the cut
    // by comparing it with its size.
    EXPECT_EQ(orvel_sim_transcript_text(small, sizeof small), expected.size());
    EXPECT_EQ(std::string(small), "open ") << "cut to size - 1 bytes and terminated";
    orvel_sim_transcript_clear();
    char empty[4] = "xyz";
    // After clearing, the length is 0 and the buffer still gets a terminator over its first byte.
    EXPECT_EQ(orvel_sim_transcript_text(empty, sizeof empty), 0u);
    EXPECT_EQ(empty[0], '\0');
    EXPECT_EQ(orvel_sim_shared(), 0) << "without ORVEL_SIM_SHARED the state is the process's own";
}

// The trace goes to standard error, so that a program's own output stays whole.
TEST_F(SimDriverTest, TraceGoesToStandardError) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // Flushing before the dup2 sends earlier buffered output to the real streams; flushing after
    // puts the trace into the temporary files before they are swapped back.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1), savedErr = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    d.SetTrace(true);
    const Handle h = OpenDevice();
    Write(h, 0x2F0, 0x5A);
    d.SetTrace(false);
    // This 0x5B write comes after SetTrace(false), so it is absent from the expected standard
    // error text.
    Write(h, 0x2F0, 0x5B);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    auto text = [](std::FILE* f) {
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    };
    EXPECT_EQ(text(out), "");
    EXPECT_EQ(text(err),
              "  driver: open \\\\.\\WINDRVR access=0x80000000 share=0x3 disposition=3 flags=0x40000000 -> h1\n"
              "  driver: W h1 0x2F0 0x5A\n");
}

TEST_F(SimDriverTest, FailedRequestsChangeNothing) {
    const Handle h = OpenDevice();
    d.SetFailRequests(true);
    TransferRecord t{kReadPortByte, 0x300, {}, 0x77};
    CardRecord c = OneRange(0x300);
    EXPECT_FALSE(Send(h, t));
    EXPECT_FALSE(Register(h, c));
    EXPECT_EQ(t.data, 0x77u);
    EXPECT_EQ(c.cardHandle, 0u);
    EXPECT_EQ(d.RegisteredRangeCount(), 0);
}

TEST_F(SimDriverTest, FailsFromAChosenRequestOn) {
    const Handle h = OpenDevice();
    // SetFailRequestsAfter(2) serves two more requests and fails from the third on;
    // SetFailRequestsAfter(0) fails from the very next one.
    d.SetFailRequestsAfter(2);
    TransferRecord t{kWritePortByte, 0x2F0, {}, 1};
    std::vector<bool> served;
    for (int i = 0; i < 4; ++i) served.push_back(Send(h, t));
    EXPECT_EQ(served, (std::vector<bool>{true, true, false, false}));
    d.SetFailRequests(false);
    EXPECT_TRUE(Send(h, t)) << "serving again cancels it";
    d.SetFailRequestsAfter(0);
    EXPECT_FALSE(Send(h, t));
}

TEST_F(SimDriverTest, SkippedReadsSucceedWithoutTouchingThePort) {
    const Handle h = OpenDevice();
    // The script is set before skipping starts, so its first byte, 7, shows whether the skipped
    // read used it up.
    d.ScriptPort(0x2F1, {7, 8});
    d.SetSkipReads(true);
    TransferRecord w{kWritePortByte, 0x2F0, {}, 0x5A}, r{kReadPortByte, 0x2F1, {}, 0x99};
    EXPECT_TRUE(Send(h, w));
    EXPECT_TRUE(Send(h, r));
    EXPECT_EQ(r.data, 0x99u) << "the caller's data field is left as it was";
    EXPECT_EQ(d.PortLatch(0x2F0), 0x5A) << "writes are still performed";
    d.SetSkipReads(false);
    r.data = 0;
    Send(h, r);
    EXPECT_EQ(r.data, 7u) << "a skipped read did not consume the script";
    EXPECT_EQ(d.Transcript().back(), "R h1 0x2F1 -> 0x07");
    EXPECT_EQ(d.Transcript()[2], "R h1 0x2F1 @20=0x99 -> not read");
}

// The simulation plays an x86 machine: a range must end within the 16-bit
// port space, and one that does not is refused with the reason.
TEST_F(SimDriverTest, RangesEndWithinThe16BitPortSpace) {
    const Handle h = OpenDevice();
    struct Case {
        std::uint32_t first, length;
        bool granted;
    };
    // 0xFFE0 + 32 = 0x10000 ends right at the top and is granted, 0xFFF0 + 32 = 0x10010 is not;
    // 0xFFFFFFF0 + 32 wraps a 32-bit sum to 0x10 and must still be refused, as must length
    // 0xFFFFFFFF from 0.
    const Case cases[] = {
        {0xFFE0, 32, true},  {0xFFFF, 1, true},        {0xFFF0, 32, false},
        {0x10000, 32, false}, {0xFFFFFFF0, 32, false}, {0xFFFFFFFF, 1, false},
        {0x0, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        CardRecord rec = OneRange(c.first, c.length);
        // Cleared each round so the transcript's last line is this case's registration.
        d.ClearLog();
        EXPECT_EQ(Register(h, rec), c.granted) << std::hex << c.first << " len " << c.length;
        if (!c.granted) {
            EXPECT_EQ(rec.cardHandle, 0u);
            const std::string line = d.Transcript().back();
            EXPECT_EQ(line.substr(line.find(" -> ")), " -> refused: past the 16-bit port space");
        } else {
            // Granted ranges are released at once, so later cases and the final count of 0 see an
            // empty table.
            EXPECT_TRUE(Unregister(h, rec));
        }
    }
    EXPECT_EQ(d.RegisteredRangeCount(), 0);
    // 0x1002F0 has 0x2F0 as its low 16 bits, which is why the latch of 0x2F0 is checked below.
    Write(h, 0x1002F0, 0x5A);
    EXPECT_EQ(Read(h, 0x1002F0), 0xFFu) << "a port above 0xFFFF is an empty bus";
    EXPECT_EQ(d.PortLatch(0x2F0), 0) << "and does not wrap round to a port below";
}

// The driver's tables have fixed sizes; past them it refuses, it never
// overwrites a held range or board.
TEST_F(SimDriverTest, RegistrationsBeyondTheTablesAreRefused) {
    const Handle h = OpenDevice();
    for (std::uint32_t i = 0; i < kMaxCards; ++i) {
        // Ranges 0x20 apart with length 32 touch but never overlap, so every registration up to
        // kMaxCards is granted.
        CardRecord c = OneRange(0x1000 + 0x20 * i);
        ASSERT_TRUE(Register(h, c)) << i;
    }
    CardRecord one = OneRange(0x2000);
    EXPECT_FALSE(Register(h, one));
    EXPECT_EQ(d.Transcript().back(),
              "reg h1 [io 0x2000 len 32] -> refused: the driver holds no more ranges or boards");
    Write(h, 0x1008, 0x3C);
    EXPECT_EQ(Read(h, 0x1008), 0x3Cu) << "the first board still answers";
    // The 0x3C written to the first board does not show on the last one granted, so each board
    // keeps its own relays.
    EXPECT_EQ(d.BoardAt(0x1000 + 0x20 * (kMaxCards - 1)).RelayGroup(0), 0u);
}

}  // namespace
}  // namespace orvel::sim
