"""A board and its parts: relays, relay groups, analog outputs, digitizer,
counters and watchdog, over the library's nineteen functions.

Every number is checked here before the library sees it; the library would
ignore, mask or misread a number out of range without a word.
"""
import enum
import operator

from . import _library
from .errors import DigitizeTimeout, OutOfRangeError

BOARD_COUNT = 16
RELAY_COUNT = 48
GROUP_COUNT = 6
OUTPUT_COUNT = 4
CHANNEL_COUNT = 8
COUNTER_COUNT = 4
MODE_COUNT = 8
PORT_COUNT = 32                        # ports a board occupies from its base
BASE_MAX = 0x10000 - PORT_COUNT        # the x86 I/O space ends at 0xFFFF
DIGITIZE_TIMEOUT = 0x7FFF              # what the library returns when the converter stays busy


class Fault(enum.IntFlag):
    """A board's fault flags. Sticky: once set, nothing clears them."""

    RANGE_NOT_REGISTERED = 0x01   # placing the board could not claim its 32 ports
    DRIVER_NOT_OPEN = 0x02        # the WINDRVR device did not open when the library loaded


def _number(what, value):
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None


def _hex(n):
    return f"0x{n:X}" if n > 0 else str(n)


def _in_range(what, value, first, last, kinds, show=str):
    """`value` as an int, or OutOfRangeError naming the valid range."""
    n = _number(what, value)
    if not first <= n <= last:
        raise OutOfRangeError(
            f"{what} {show(n)} is out of range: {kinds} {show(first)} to {show(last)}")
    return n


def _index(what, value, count, plural):
    return _in_range(what, value, 0, count - 1, f"{plural} are numbered")


class Board:
    """One of the sixteen boards the library drives, by its index 0 to 15.

    Place it at its port base before use::

        board = orvel.Board(0)
        board.place(0x300)
        if board.faults:
            ...                        # orvel.Fault bits: ports not claimed, no driver
        board.relays[10] = True
        board.outputs[1] = 0x8000
        board.outputs.enable()
        reading = board.digitize(1)

    The library keeps the board's state, so two Board objects with the same
    index are the same board. Calls for one board must not overlap: use it
    from one thread at a time.
    """

    def __init__(self, index):
        self.index = _index("board", index, BOARD_COUNT, "boards")
        self._lib = _library.load()
        self.relays = Relays(self)
        self.groups = RelayGroups(self)
        self.outputs = AnalogOutputs(self)
        self.counters = Counters(self)
        self.watchdog = Watchdog(self)

    def __repr__(self):
        return f"orvel.Board({self.index})"

    def __eq__(self, other):
        return isinstance(other, Board) and other.index == self.index

    def __hash__(self):
        return hash((Board, self.index))

    def place(self, base):
        """Places the board at I/O port `base` and claims its 32 ports there.

        0 leaves the board unplaced and claims nothing. A range the driver
        refuses shows as Fault.RANGE_NOT_REGISTERED in `faults`; the board
        still uses the new base.
        """
        base = _in_range("base", base, 0, BASE_MAX,
                         f"a board's {PORT_COUNT} ports must lie in 0x0000..0xFFFF, so its base is",
                         _hex)
        self._lib.SetBaseAdrs(self.index, base)

    def reset(self):
        """Zeroes the four analog outputs; forgets what was commanded to the
        relays and the enables (the relay latches themselves are not written)."""
        self._lib.BoardReset(self.index)

    @property
    def faults(self):
        """The board's fault flags, an orvel.Fault (false when there are none)."""
        return Fault(self._lib.FaultFlagsGet(self.index))

    @property
    def status(self):
        """The status byte read from the board (bit 1: the digitizer is converting)."""
        return self._lib.StatusGet(self.index)

    def select_channel(self, channel):
        """Connects digitizer channel 0..7 (0..3: analog outputs 0..3 looped back)."""
        channel = _index("channel", channel, CHANNEL_COUNT, "digitizer channels")
        self._lib.DigitizerChanSet(self.index, channel)

    def digitize(self, channel=None, *, raise_on_timeout=True):
        """One 16-bit reading of `channel`, or of the channel selected last if None.

        The library returns 0x7FFF when the converter stays busy; that raises
        DigitizeTimeout, unless `raise_on_timeout` is false, which returns it
        as it is (orvel.DIGITIZE_TIMEOUT). A genuine reading of 0x7FFF cannot
        be told apart from a time-out.
        """
        if channel is not None:
            self.select_channel(channel)
        reading = self._lib.Digitize(self.index)
        if reading == DIGITIZE_TIMEOUT and raise_on_timeout:
            raise DigitizeTimeout(
                f"the digitizer of board {self.index} stayed busy (or read exactly 0x7FFF); "
                "digitize(..., raise_on_timeout=False) returns the value instead")
        return reading


class _Part:
    def __init__(self, board):
        self._board = board

    @property
    def _lib(self):
        return self._board._lib

    @property
    def _i(self):
        return self._board.index

    def __repr__(self):
        return f"{self._board!r}.{self._name}"


class Relays(_Part):
    """The 48 relays, 0 to 47, as a sequence of bools.

    ``relays[r] = True`` switches relay r on; ``relays[r]`` reads it back
    from the board; ``relays.commanded(r)`` is what was last commanded. A
    stuck relay makes the two differ.
    """

    _name = "relays"

    def __len__(self):
        return RELAY_COUNT

    def __getitem__(self, relay):
        relay = _index("relay", relay, RELAY_COUNT, "relays")
        return self._lib.RelayChanGet(self._i, relay) != 0

    def __setitem__(self, relay, on):
        relay = _index("relay", relay, RELAY_COUNT, "relays")
        self._lib.RelayChanSet(self._i, relay, 1 if on else 0)

    def __iter__(self):
        # Six group reads instead of 48 relay reads; the same bits.
        for group in range(GROUP_COUNT):
            byte = self._lib.RelayGroupGet(self._i, group)
            for bit in range(8):
                yield bool(byte >> bit & 1)

    def commanded(self, relay):
        """Whether relay `relay` was last commanded on (no board access)."""
        relay = _index("relay", relay, RELAY_COUNT, "relays")
        return self._lib.RelayChanOutputGet(self._i, relay) != 0


class RelayGroups(_Part):
    """The six relay groups, 0 to 5, eight relays each (relay r is bit r % 8 of group r // 8).

    ``groups[g] = byte`` switches all eight at once; ``groups[g]`` reads the
    byte back from the board; ``groups.commanded(g)`` is what was last commanded.
    """

    _name = "groups"

    def __len__(self):
        return GROUP_COUNT

    def __getitem__(self, group):
        group = _index("group", group, GROUP_COUNT, "relay groups")
        return self._lib.RelayGroupGet(self._i, group)

    def __setitem__(self, group, byte):
        group = _index("group", group, GROUP_COUNT, "relay groups")
        byte = _in_range("group value", byte, 0, 0xFF, "a group's byte is")
        self._lib.RelayGroupSet(self._i, group, byte)

    def __iter__(self):
        for group in range(GROUP_COUNT):
            yield self[group]

    def commanded(self, group):
        """The value last commanded to group `group` (no board access)."""
        group = _index("group", group, GROUP_COUNT, "relay groups")
        return self._lib.RelayGroupOutputGet(self._i, group)


class AnalogOutputs(_Part):
    """The four 16-bit analog outputs, 0 to 3, with one enable for all four.

    ``outputs[n] = value`` sets output n (0 to 65535). The outputs cannot be
    read; digitizer channel n reads output n back (``board.digitize(n)``).
    """

    _name = "outputs"

    def __len__(self):
        return OUTPUT_COUNT

    def __setitem__(self, output, value):
        output = _index("analog output", output, OUTPUT_COUNT, "analog outputs")
        value = _in_range("analog output value", value, 0, 0xFFFF, "values are")
        self._lib.DacOutputSet(self._i, output, value)

    def __getitem__(self, output):
        raise TypeError("analog outputs cannot be read; read output n back "
                        "through the digitizer with board.digitize(n)")

    def enable(self, on=True):
        """Switches all four outputs on (or off with on=False)."""
        self._lib.DacsEnableSet(self._i, 1 if on else 0)

    def disable(self):
        self.enable(False)


class Counters(_Part):
    """The four 16-bit counters, 0 to 3, with one mode for all four.

    ``counters[c]`` reads counter c (0 to 65535).
    """

    _name = "counters"

    def __len__(self):
        return COUNTER_COUNT

    def __getitem__(self, counter):
        counter = _index("counter", counter, COUNTER_COUNT, "counters")
        return self._lib.CounterGet(self._i, counter)

    def __iter__(self):
        for counter in range(COUNTER_COUNT):
            yield self[counter]

    def reset(self, counter):
        """Sets counter `counter` to 0."""
        counter = _index("counter", counter, COUNTER_COUNT, "counters")
        self._lib.CounterReset(self._i, counter)

    def set_mode(self, mode):
        """Sets the counting mode 0..7 of all four counters (the library cannot read it back)."""
        mode = _index("counter mode", mode, MODE_COUNT, "counter modes")
        self._lib.CountersModeSet(self._i, mode)


class Watchdog(_Part):
    """The board's watchdog: once enabled it must be refreshed in time.

    The library runs no timer: refreshing is the application's business.
    """

    _name = "watchdog"

    def enable(self, on=True):
        """Enables the watchdog (or disables it with on=False)."""
        self._lib.WatchdogEnableSet(self._i, 1 if on else 0)

    def disable(self):
        self.enable(False)

    def refresh(self):
        self._lib.WatchdogRefresh(self._i)
