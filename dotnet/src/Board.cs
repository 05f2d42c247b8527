using System;

namespace Orvel
{
    /// <summary>
    /// One of the sixteen boards the library drives, by its index 0 to 15,
    /// placed at its port base when made:
    /// <code>
    /// using (var board = new Board(0, 0x300))
    /// {
    ///     board.SetRelay(10, true);
    ///     board.SetOutput(1, 0x8000);
    ///     board.EnableOutputs();
    ///     int reading = board.Digitize(1);
    /// }
    /// </code>
    /// Every argument is checked before the library sees it: the library
    /// ignores or masks what it cannot use without a word, so a number out of
    /// range throws <see cref="ArgumentOutOfRangeException"/> here instead.
    /// Leaving the <c>using</c> block, normally or by an exception, disables the
    /// analog outputs, opens every relay if <see cref="SafeRelays"/>, and
    /// disables the watchdog last, so that it keeps guarding until the rest is
    /// safe. The library keeps one state per index, so two Board objects with
    /// one index are the same board. Calls for one board must not overlap: use
    /// it from one thread at a time.
    /// </summary>
    public sealed class Board : IDisposable
    {
        public const int BoardCount = 16;
        public const int RelayCount = 48;
        public const int GroupCount = 6;
        public const int OutputCount = 4;
        public const int ChannelCount = 8;
        public const int CounterCount = 4;
        public const int CounterModeCount = 8;
        /// <summary>Ports a board occupies from its base.</summary>
        public const int PortCount = 32;
        /// <summary>The highest base: the x86 I/O space ends at 0xFFFF.</summary>
        public const int BaseMax = 0x10000 - PortCount;
        /// <summary>What the library returns when the converter stays busy (and for a true reading of 0x7FFF).</summary>
        public const int DigitizeTimeout = 0x7FFF;
        /// <summary>Status byte: the converter is converting.</summary>
        public const int StatusDigitizerBusy = 0x02;

        private bool closed;

        static Board()
        {
            NativeLoader.LoadTheProcessSize();
        }

        /// <summary>Places board <paramref name="index"/> at I/O port <paramref name="baseAddress"/>
        /// and claims its 32 ports there.</summary>
        /// <param name="index">The board, 0 to 15.</param>
        /// <param name="baseAddress">Its first port, 0x0001 to 0xFFE0.</param>
        /// <param name="safeRelays">Open every relay when leaving the board safe.</param>
        /// <exception cref="ArgumentOutOfRangeException">index not 0..15, or base not 0x0001..0xFFE0.</exception>
        /// <exception cref="PlacementException">The driver did not open or refused the range. The flags are
        /// sticky: once a placement of this board was refused, every later one throws too.</exception>
        public Board(int index, int baseAddress, bool safeRelays = false)
        {
            Index = Part("index", "board", index, BoardCount, "boards");
            Base = InRange("baseAddress", "base", baseAddress, 1, BaseMax,
                           "a board's " + PortCount + " ports must lie in 0x0001..0xFFFF, so its base is", true);
            SafeRelays = safeRelays;

            NativeMethods.SetBaseAdrs(Index, (uint)Base);
            Faults faults = Faults;
            string where = string.Format("board {0} cannot be placed at 0x{1:X}: ", Index, Base);
            if ((faults & Faults.DriverNotOpen) != 0)
                throw new PlacementException(where + "the WINDRVR driver did not open when the library loaded (faults: "
                                             + faults + "); is it installed?", faults);
            if ((faults & Faults.PortsNotClaimed) != 0)
                throw new PlacementException(string.Format(
                    "{0}the driver refused to claim ports 0x{1:X}..0x{2:X}, or refused an earlier placement of this board "
                    + "(faults: {3}; PortsNotClaimed is sticky)", where, Base, Base + PortCount - 1, faults), faults);
        }

        /// <summary>The board's index, 0 to 15.</summary>
        public int Index { get; private set; }

        /// <summary>The port base the board was placed at.</summary>
        public int Base { get; private set; }

        /// <summary>Whether leaving the board safe opens every relay as well.</summary>
        public bool SafeRelays { get; set; }

        /// <summary>The board's fault flags. No port access; readable after Dispose too.</summary>
        public Faults Faults
        {
            get { return (Faults)NativeMethods.FaultFlagsGet(Index); }
        }

        /// <summary>Zeroes the four analog outputs; forgets what was commanded to the relays
        /// and the enables (the relay latches themselves are not written).</summary>
        public void Reset()
        {
            NativeMethods.BoardReset(Open());
        }

        /// <summary>The status byte read from the board (bit 1: the digitizer is converting).</summary>
        public int Status
        {
            get { return NativeMethods.StatusGet(Open()); }
        }

        // --- relays and relay groups (relay r is bit r % 8 of group r / 8) ---

        /// <summary>Switches relay 0..47 on (closed) or off.</summary>
        public void SetRelay(int relay, bool on)
        {
            uint r = Relay(relay);
            NativeMethods.RelayChanSet(Open(), r, on ? 1 : 0);
        }

        /// <summary>Relay 0..47 as read back from the board. A stuck relay differs from <see cref="RelayCommanded"/>.</summary>
        public bool GetRelay(int relay)
        {
            uint r = Relay(relay);
            return NativeMethods.RelayChanGet(Open(), r) != 0;
        }

        /// <summary>Whether relay 0..47 was last commanded on (no port access).</summary>
        public bool RelayCommanded(int relay)
        {
            uint r = Relay(relay);
            return NativeMethods.RelayChanOutputGet(Open(), r) != 0;
        }

        /// <summary>Switches the eight relays of group 0..5 at once: <paramref name="value"/> 0..0xFF.</summary>
        public void SetGroup(int group, int value)
        {
            uint g = Group(group);
            int byteValue = InRange("value", "group value", value, 0, 0xFF, "a group's byte is", false);
            NativeMethods.RelayGroupSet(Open(), g, byteValue);
        }

        /// <summary>The byte of group 0..5 read back from the board.</summary>
        public int GetGroup(int group)
        {
            uint g = Group(group);
            return NativeMethods.RelayGroupGet(Open(), g);
        }

        /// <summary>The value last commanded to group 0..5 (no port access).</summary>
        public int GroupCommanded(int group)
        {
            uint g = Group(group);
            return NativeMethods.RelayGroupOutputGet(Open(), g);
        }

        // --- analog outputs (cannot be read: digitizer channel n reads output n back) ---

        /// <summary>Sets analog output 0..3 to <paramref name="value"/> 0..65535.</summary>
        public void SetOutput(int output, int value)
        {
            int o = Part("output", "analog output", output, OutputCount, "analog outputs");
            int v = InRange("value", "analog output value", value, 0, 0xFFFF, "values are", false);
            NativeMethods.DacOutputSet(Open(), o, v);
        }

        /// <summary>Switches all four analog outputs on (or off with false).</summary>
        public void EnableOutputs(bool on = true)
        {
            NativeMethods.DacsEnableSet(Open(), on ? 1 : 0);
        }

        public void DisableOutputs()
        {
            EnableOutputs(false);
        }

        // --- digitizer ---

        /// <summary>Connects digitizer channel 0..7 (0..3: analog outputs 0..3 looped back).</summary>
        public void SelectChannel(int channel)
        {
            int c = Part("channel", "channel", channel, ChannelCount, "digitizer channels");
            NativeMethods.DigitizerChanSet(Open(), c);
        }

        /// <summary>One 16-bit reading of <paramref name="channel"/> 0..7.</summary>
        /// <exception cref="DigitizeTimeoutException">The converter stayed busy.</exception>
        public int Digitize(int channel)
        {
            SelectChannel(channel);
            return Digitize();
        }

        /// <summary>One 16-bit reading of the channel selected last.</summary>
        /// <exception cref="DigitizeTimeoutException">The converter stayed busy.</exception>
        public int Digitize()
        {
            int reading;
            if (!TryDigitize(out reading))
                throw new DigitizeTimeoutException(string.Format(
                    "the digitizer of board {0} stayed busy; TryDigitize returns false instead", Index));
            return reading;
        }

        /// <summary>One reading of <paramref name="channel"/> 0..7; false when the converter stayed busy.</summary>
        public bool TryDigitize(int channel, out int reading)
        {
            SelectChannel(channel);
            return TryDigitize(out reading);
        }

        /// <summary>One reading of the channel selected last; false when the converter stayed busy
        /// (<paramref name="reading"/> is then 0x7FFF, as the library gave it).</summary>
        public bool TryDigitize(out int reading)
        {
            int board = Open();
            reading = NativeMethods.Digitize(board);
            // 0x7FFF is also a true reading: only a converter still busy is a time-out.
            return reading != DigitizeTimeout || (NativeMethods.StatusGet(board) & StatusDigitizerBusy) == 0;
        }

        // --- counters ---

        /// <summary>Counter 0..3, 0 to 65535.</summary>
        public int GetCounter(int counter)
        {
            int c = Counter(counter);
            return NativeMethods.CounterGet(Open(), c);
        }

        /// <summary>Sets counter 0..3 to 0.</summary>
        public void ResetCounter(int counter)
        {
            int c = Counter(counter);
            NativeMethods.CounterReset(Open(), c);
        }

        /// <summary>Sets the counting mode 0..7 of all four counters (the library cannot read it back).</summary>
        public void SetCounterMode(int mode)
        {
            int m = Part("mode", "counter mode", mode, CounterModeCount, "counter modes");
            NativeMethods.CountersModeSet(Open(), m);
        }

        // --- watchdog (the library runs no timer: refreshing is the application's business) ---

        /// <summary>Enables the watchdog (or disables it with false).</summary>
        public void EnableWatchdog(bool on = true)
        {
            NativeMethods.WatchdogEnableSet(Open(), on ? 1 : 0);
        }

        public void DisableWatchdog()
        {
            EnableWatchdog(false);
        }

        public void RefreshWatchdog()
        {
            NativeMethods.WatchdogRefresh(Open());
        }

        // --- leaving safe ---

        /// <summary>Leaves the board safe and closes this object, as Dispose does, but throws
        /// <see cref="SafeStateException"/> if a port access on the way failed. Call it at the end of
        /// a <c>using</c> block to hear of that; the Dispose that follows does nothing.</summary>
        public void Close()
        {
            LeaveSafe(true);
        }

        /// <summary>Leaves the board safe: disables the analog outputs, opens every relay if
        /// <see cref="SafeRelays"/>, then disables the watchdog. It does not release the ports,
        /// reset the counters or touch other boards. Never throws, so that it hides no exception
        /// leaving a <c>using</c> block; a failed port access shows in <see cref="Faults"/>
        /// (<see cref="Close"/> throws instead). Calling it again does nothing.</summary>
        public void Dispose()
        {
            LeaveSafe(false);
        }

        private void LeaveSafe(bool throwOnFailure)
        {
            if (closed)
                return;
            closed = true;
            Faults before = Faults;
            NativeMethods.DacsEnableSet(Index, 0);
            if (SafeRelays)
                for (uint group = 0; group < GroupCount; group++)
                    NativeMethods.RelayGroupSet(Index, group, 0);
            NativeMethods.WatchdogEnableSet(Index, 0);
            Faults failed = Faults & ~before & Faults.PortAccessFailed;
            if (failed != Faults.None && throwOnFailure)
                throw new SafeStateException(string.Format(
                    "board {0} may not be safe: a port access failed while disabling its outputs and watchdog "
                    + "(Faults.PortAccessFailed)", Index));
        }

        public override string ToString()
        {
            return string.Format("{0}Orvel.Board({1}, 0x{2:X})", closed ? "closed " : "", Index, Base);
        }

        // --- argument checks ---

        /// <summary>The index, once this object may reach the board's ports.</summary>
        private int Open()
        {
            if (closed)
                throw new ObjectDisposedException(ToString(), string.Format(
                    "board {0} was closed; make a new Orvel.Board to use it again", Index));
            return Index;
        }

        private static uint Relay(int relay)
        {
            return (uint)Part("relay", "relay", relay, RelayCount, "relays");
        }

        private static uint Group(int group)
        {
            return (uint)Part("group", "group", group, GroupCount, "relay groups");
        }

        private static int Counter(int counter)
        {
            return Part("counter", "counter", counter, CounterCount, "counters");
        }

        private static int Part(string parameter, string what, int value, int count, string plural)
        {
            return InRange(parameter, what, value, 0, count - 1, plural + " are numbered", false);
        }

        private static int InRange(string parameter, string what, int value, int first, int last, string kinds, bool hex)
        {
            if (value < first || value > last)
                throw new ArgumentOutOfRangeException(parameter, value, string.Format(
                    "{0} {1} is out of range: {2} {3} to {4}", what, Show(value, hex), kinds, Show(first, hex), Show(last, hex)));
            return value;
        }

        private static string Show(int n, bool hex)
        {
            return hex && n > 0 ? "0x" + n.ToString("X") : n.ToString();
        }
    }
}
