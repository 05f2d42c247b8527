using System;

namespace Orvel
{
    /// <summary>The board cannot do what was asked; the subclasses say why.</summary>
    public class BoardException : InvalidOperationException
    {
        public BoardException(string message) : base(message) { }
    }

    /// <summary>Placing the board failed: its fault flags showed
    /// <see cref="Faults.DriverNotOpen"/> or <see cref="Faults.PortsNotClaimed"/>.</summary>
    public class PlacementException : BoardException
    {
        public PlacementException(string message, Faults faults) : base(message) { Faults = faults; }

        /// <summary>The board's fault flags after placing it.</summary>
        public Faults Faults { get; private set; }
    }

    /// <summary>A port access failed while leaving the board safe (<see cref="Board.Close"/>).</summary>
    public class SafeStateException : BoardException
    {
        public SafeStateException(string message) : base(message) { }
    }

    /// <summary>The digitizer stayed busy: the library gave up and returned 0x7FFF.</summary>
    public class DigitizeTimeoutException : BoardException
    {
        public DigitizeTimeoutException(string message) : base(message) { }
    }
}
