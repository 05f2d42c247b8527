using NUnit.Framework;

namespace Orvel.Tests
{
    // The library opens its driver handles when it loads, so this fixture runs
    // in a process of its own (its own ctest case) that takes the driver away
    // before anything loads the library.
    [TestFixture]
    public class NoDriver
    {
        [Test]
        public void WithoutTheDriverNoBoardIsPlaced()
        {
            Sim.DriverPresent(0);
            var e = Assert.Throws<PlacementException>(() => new Board(0, 0x300));
            Assert.AreEqual(Faults.PortsNotClaimed | Faults.DriverNotOpen, e.Faults);
            StringAssert.Contains("board 0 cannot be placed at 0x300: the WINDRVR driver did not open when the "
                                  + "library loaded (faults: PortsNotClaimed, DriverNotOpen); is it installed?", e.Message);
            Assert.AreEqual(0, Sim.OpenHandleCount());
        }
    }
}
