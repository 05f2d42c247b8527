using System;
using System.Collections.Generic;
using NUnit.Framework;

namespace Orvel.Tests
{
    // Every number out of range throws ArgumentOutOfRangeException naming the
    // parameter and the valid range, and nothing reaches the driver: the
    // library would mask it or ignore it without a word.
    [TestFixture]
    public class RangeChecks
    {
        private const int Index = 3, Base = 0x360;

        private static IEnumerable<TestCaseData> BadCalls()
        {
            var cases = new List<Tuple<string, Action<Board>, string, string>>
            {
                Case("relay -1", b => b.SetRelay(-1, true), "relay", "relay -1 is out of range: relays are numbered 0 to 47"),
                Case("relay 48", b => b.SetRelay(48, true), "relay", "relay 48 is out of range: relays are numbered 0 to 47"),
                Case("read relay 48", b => b.GetRelay(48), "relay", "relays are numbered 0 to 47"),
                Case("commanded relay -1", b => b.RelayCommanded(-1), "relay", "relays are numbered 0 to 47"),
                Case("group 6", b => b.SetGroup(6, 0), "group", "group 6 is out of range: relay groups are numbered 0 to 5"),
                Case("group -1", b => b.GetGroup(-1), "group", "relay groups are numbered 0 to 5"),
                Case("commanded group 6", b => b.GroupCommanded(6), "group", "relay groups are numbered 0 to 5"),
                Case("group value 0x100", b => b.SetGroup(0, 0x100), "value", "group value 256 is out of range: a group's byte is 0 to 255"),
                Case("group value -1", b => b.SetGroup(0, -1), "value", "a group's byte is 0 to 255"),
                Case("output 4", b => b.SetOutput(4, 0), "output", "analog output 4 is out of range: analog outputs are numbered 0 to 3"),
                Case("output -1", b => b.SetOutput(-1, 0), "output", "analog outputs are numbered 0 to 3"),
                Case("value 0x10000", b => b.SetOutput(0, 0x10000), "value", "analog output value 65536 is out of range: values are 0 to 65535"),
                Case("value -1", b => b.SetOutput(0, -1), "value", "values are 0 to 65535"),
                Case("channel 8", b => b.SelectChannel(8), "channel", "channel 8 is out of range: digitizer channels are numbered 0 to 7"),
                Case("digitize channel -1", b => b.Digitize(-1), "channel", "digitizer channels are numbered 0 to 7"),
                Case("try digitize channel 8", b => { int r; b.TryDigitize(8, out r); }, "channel", "digitizer channels are numbered 0 to 7"),
                Case("counter 4", b => b.GetCounter(4), "counter", "counter 4 is out of range: counters are numbered 0 to 3"),
                Case("reset counter -1", b => b.ResetCounter(-1), "counter", "counters are numbered 0 to 3"),
                Case("mode 8", b => b.SetCounterMode(8), "mode", "counter mode 8 is out of range: counter modes are numbered 0 to 7"),
                Case("mode -1", b => b.SetCounterMode(-1), "mode", "counter modes are numbered 0 to 7"),
            };
            foreach (var c in cases)
                yield return new TestCaseData(c.Item2, c.Item3, c.Item4).SetName(c.Item1);
        }

        private static Tuple<string, Action<Board>, string, string> Case(string name, Action<Board> call, string parameter, string message)
        {
            return Tuple.Create(name, call, parameter, message);
        }

        private Board board;

        [SetUp]
        public void Place()
        {
            Sim.Fresh();
            board = new Board(Index, Base);
            Sim.TranscriptClear();
        }

        [TearDown]
        public void Leave()
        {
            board.Dispose();
        }

        [TestCaseSource("BadCalls")]
        public void RefusedBeforeTheDriver(Action<Board> call, string parameter, string message)
        {
            var e = Assert.Throws<ArgumentOutOfRangeException>(() => call(board));
            Assert.AreEqual(parameter, e.ParamName);
            StringAssert.Contains(message, e.Message);
            CollectionAssert.IsEmpty(Sim.Transcript());
        }

        private static IEnumerable<TestCaseData> BadPlacements()
        {
            yield return new TestCaseData(-1, 0x300, "index", "board -1 is out of range: boards are numbered 0 to 15").SetName("board -1");
            yield return new TestCaseData(16, 0x300, "index", "board 16 is out of range: boards are numbered 0 to 15").SetName("board 16");
            yield return new TestCaseData(0, 0, "baseAddress", "base 0 is out of range: a board's 32 ports must lie in 0x0001..0xFFFF, so its base is 0x1 to 0xFFE0").SetName("base 0");
            yield return new TestCaseData(0, 0xFFE1, "baseAddress", "base 0xFFE1 is out of range").SetName("base 0xFFE1");
            yield return new TestCaseData(0, -0x300, "baseAddress", "base -768 is out of range").SetName("base -0x300");
            yield return new TestCaseData(0, 0x10300, "baseAddress", "base 0x10300 is out of range").SetName("base 0x10300");
        }

        [TestCaseSource("BadPlacements")]
        public void PlacementRefusedBeforeTheDriver(int index, int baseAddress, string parameter, string message)
        {
            var e = Assert.Throws<ArgumentOutOfRangeException>(() => new Board(index, baseAddress));
            Assert.AreEqual(parameter, e.ParamName);
            StringAssert.Contains(message, e.Message);
            CollectionAssert.IsEmpty(Sim.Transcript());
        }

        private static IEnumerable<TestCaseData> EdgeCalls()
        {
            var cases = new Dictionary<string, Action<Board>>
            {
                { "relay 0", b => b.SetRelay(0, true) }, { "relay 47", b => b.SetRelay(47, false) },
                { "group 5 value 0xFF", b => b.SetGroup(5, 0xFF) }, { "group 0 value 0", b => b.SetGroup(0, 0) },
                { "output 3 value 0xFFFF", b => b.SetOutput(3, 0xFFFF) }, { "output 0 value 0", b => b.SetOutput(0, 0) },
                { "channel 7", b => b.SelectChannel(7) }, { "counter 3", b => b.ResetCounter(3) },
                { "mode 7", b => b.SetCounterMode(7) },
            };
            foreach (var c in cases)
                yield return new TestCaseData(c.Value).SetName(c.Key);
        }

        [TestCaseSource("EdgeCalls")]
        public void TheEdgesOfEachRangeReachTheDriver(Action<Board> call)
        {
            call(board);
            CollectionAssert.IsNotEmpty(Sim.Transcript());
        }

        [Test]
        public void TheLastBoardAtTheHighestBase()
        {
            using (var high = new Board(15, Board.BaseMax))
                Assert.AreEqual(Faults.None, high.Faults);
            StringAssert.StartsWith("reg h16 [io 0xFFE0 len 32] -> ", Sim.Transcript()[0]);
        }
    }
}
