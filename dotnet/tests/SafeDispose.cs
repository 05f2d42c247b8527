using System;
using System.Collections.Generic;
using System.Linq;
using NUnit.Framework;

namespace Orvel.Tests
{
    // Leaving a board safe: outputs disabled, relays opened when SafeRelays,
    // the watchdog disabled last, on a normal exit and when an exception
    // leaves the using block; once only.
    [TestFixture]
    public class SafeDispose
    {
        private const int Index = 6, Base = 0x3E0;
        private const int Control = 12;
        private static readonly int[] GroupPorts = { 8, 9, 10, 16, 17, 18 };
        private static readonly Lines lines = new Lines(Index, Base);

        // The outputs off first (the watchdog's bit 0 stays on), the relays
        // open, then the watchdog off.
        private static readonly string[] Safe = { lines.Write(Control, 0x09), lines.Write(Control, 0x08) };
        private static readonly string[] SafeRelays = new[] { lines.Write(Control, 0x09) }
            .Concat(GroupPorts.Select(port => lines.Write(port, 0x00)))
            .Concat(new[] { lines.Write(Control, 0x08) }).ToArray();

        [SetUp]
        public void Fresh()
        {
            Sim.Fresh();
        }

        private static void Busy(Board board)
        {
            board.SetGroup(5, 0xF0);
            board.SetOutput(1, 0x1234);
            board.EnableOutputs();
            board.EnableWatchdog();
        }

        private static List<string> AfterBusy(List<string> transcript)
        {
            // Busy's own requests end with the watchdog's enable.
            int enabled = transcript.IndexOf(lines.Write(Control, 0x0B));
            Assert.That(enabled, Is.GreaterThanOrEqualTo(0), string.Join("\n", transcript));
            return transcript.Skip(enabled + 1).ToList();
        }

        [TestCase(false)]
        [TestCase(true)]
        public void LeavingTheBlockMakesTheBoardSafe(bool safeRelays)
        {
            using (var board = new Board(Index, Base, safeRelays))
                Busy(board);
            CollectionAssert.AreEqual(safeRelays ? SafeRelays : Safe, AfterBusy(Sim.Transcript()));
        }

        [Test]
        public void AnExceptionLeavesTheBoardSafeAndGoesOn()
        {
            var thrown = new TimeoutException("the test's own");
            var caught = Assert.Throws<TimeoutException>(() =>
            {
                using (var board = new Board(Index, Base, safeRelays: true))
                {
                    Busy(board);
                    throw thrown;
                }
            });
            Assert.AreSame(thrown, caught);
            CollectionAssert.AreEqual(SafeRelays, AfterBusy(Sim.Transcript()));
        }

        [Test]
        public void DisposeTwiceDoesNothingAndTheObjectIsDone()
        {
            var board = new Board(Index, Base, safeRelays: true);
            Busy(board);
            Sim.TranscriptClear();
            board.Dispose();
            board.Dispose();
            board.Close();
            CollectionAssert.AreEqual(SafeRelays, Sim.Transcript());
            Assert.AreEqual("closed Orvel.Board(6, 0x3E0)", board.ToString());
            var e = Assert.Throws<ObjectDisposedException>(() => board.SetRelay(0, true));
            StringAssert.Contains("board 6 was closed", e.Message);
            Assert.AreEqual(Faults.None, board.Faults, "the flags stay readable");
        }

        [Test]
        public void CloseThrowsWhenAPortAccessFailedOnTheWayAndDisposeDoesNot()
        {
            // Boards 9 and 10, which no other case of this process uses: the
            // flags are sticky.
            var closing = new Board(9, 0x200);
            var disposing = new Board(10, 0x220);
            Sim.RequestsFailing(1);
            var e = Assert.Throws<SafeStateException>(closing.Close);
            StringAssert.Contains("board 9 may not be safe", e.Message);

            Assert.DoesNotThrow(disposing.Dispose);
            Assert.AreEqual(Faults.PortAccessFailed, disposing.Faults & Faults.PortAccessFailed);
        }

        [Test]
        public void ABoardThatCouldNotBePlacedIsRefused()
        {
            // Board 8, which no other case of this process uses: the flags are sticky.
            Sim.RegistrationsRefused(1);
            var e = Assert.Throws<PlacementException>(() => new Board(8, Base));
            Assert.AreEqual(Faults.PortsNotClaimed, e.Faults);
            StringAssert.Contains("board 8 cannot be placed at 0x3E0: the driver refused to claim ports 0x3E0..0x3FF", e.Message);
            StringAssert.Contains("faults: PortsNotClaimed", e.Message);
            Sim.RegistrationsRefused(0);
            Assert.Throws<PlacementException>(() => new Board(8, 0x300), "sticky: a later placement is refused too");
        }
    }
}
