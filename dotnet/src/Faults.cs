using System;

namespace Orvel
{
    /// <summary>A board's fault flags (FaultFlagsGet). Sticky: once set, nothing clears them.</summary>
    [Flags]
    public enum Faults
    {
        None = 0,
        /// <summary>Placing the board could not claim its 32 ports.</summary>
        PortsNotClaimed = 0x01,
        /// <summary>The WINDRVR device did not open when the library loaded (is the driver installed?).</summary>
        DriverNotOpen = 0x02,
        /// <summary>The driver failed a port read or write.</summary>
        PortAccessFailed = 0x04,
    }
}
