using System;
using System.Collections.Generic;
using NUnit.Framework;

namespace Orvel.Tests
{
    // What the Board's calls ask of the driver, request by request, on a
    // simulated board (port map: docs/simulated-board.md).
    [TestFixture]
    public class Requests
    {
        private const int Index = 2, Base = 0x340;
        private const int Control = 12, Status = 11, Start = 13, CounterPort = 14, Refresh = 15;
        private readonly Lines lines = new Lines(Index, Base);

        [SetUp]
        public void Fresh()
        {
            Sim.Fresh();
        }

        private static void AreEqual(IEnumerable<string> expected, List<string> transcript)
        {
            // Whole transcripts side by side, so that a failure shows where they part.
            Assert.AreEqual(string.Join("\n", expected), string.Join("\n", transcript));
        }

        [Test]
        public void PlacingClaimsThirtyTwoPortsAtTheBase()
        {
            // Board 1, which no other case of this process places: a board
            // placed before gives up its old range first.
            using (var board = new Board(1, 0x320))
            {
                List<string> placing = Sim.Transcript();
                Assert.AreEqual(1, placing.Count, string.Join("\n", placing));
                StringAssert.IsMatch(@"^reg h2 \[io 0x320 len 32\] -> card \d+$", placing[0]);
                Assert.AreEqual(Faults.None, board.Faults);
                Assert.AreEqual(0x320, board.Base);
            }
        }

        [Test]
        public void RelaysOutputsAndTheDigitizer()
        {
            using (var board = new Board(Index, Base))
            {
                Sim.TranscriptClear();
                board.SetRelay(13, true);           // group 1, bit 5
                board.SetGroup(5, 0xA5);
                board.SetOutput(1, 0x1234);
                board.EnableOutputs();
                Assert.AreEqual(0x1234, board.Digitize(1));
                AreEqual(new[]
                {
                    lines.Write(9, 0x20),
                    lines.Write(18, 0xA5),
                    lines.Write(2, 0x34), lines.Write(3, 0x12), lines.Read(0, 0x00),
                    lines.Write(Control, 0x0A),
                    lines.Write(Control, 0x01),     // channel 1
                    lines.Write(Start, 0x00), lines.Read(Status, 0x00), lines.Read(12, 0x34), lines.Read(13, 0x12),
                }, Sim.Transcript());
            }
        }

        [Test]
        public void ADigitizerThatStaysBusyIsATimeOutAndAReadingOf0x7FFFIsNot()
        {
            using (var board = new Board(Index, Base))
            {
                board.SetOutput(2, 0x7FFF);
                Assert.AreEqual(0x7FFF, board.Digitize(2), "a true reading of 0x7FFF");

                Sim.BusyReads(Base, 100000);
                Assert.Throws<DigitizeTimeoutException>(() => board.Digitize(2));
                int reading;
                Assert.IsFalse(board.TryDigitize(out reading));
                Assert.AreEqual(Board.DigitizeTimeout, reading);
                Sim.TranscriptClear();
                board.TryDigitize(out reading);
                List<string> transcript = Sim.Transcript();
                Assert.AreEqual(lines.Write(Start, 0x00), transcript[0]);
                Assert.AreEqual(lines.Read(Status, 0x02), transcript[transcript.Count - 1],
                                "the busy status read after the library gave up tells the time-out");
            }
        }

        [Test]
        public void CountersAndWatchdog()
        {
            using (var board = new Board(Index, Base))
            {
                Sim.CounterAdvance(Base, 3, 0x1502);
                Sim.TranscriptClear();
                Assert.AreEqual(0x1502, board.GetCounter(3));
                board.ResetCounter(3);
                board.SetCounterMode(5);
                board.EnableWatchdog();
                board.RefreshWatchdog();
                AreEqual(new[]
                {
                    lines.Write(CounterPort, 0x03), lines.Read(Refresh, 0x15), lines.Read(CounterPort, 0x02),
                    lines.Write(CounterPort, 0x07),
                    lines.Write(CounterPort, 0x0D),
                    lines.Write(Control, 0x09),
                    lines.Write(Refresh, 0x00),
                }, Sim.Transcript());
            }
        }
    }
}
