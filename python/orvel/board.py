"""A board and its parts: relays, relay groups, analog outputs, digitizer,
counters and watchdog, over the library's nineteen functions.

Every argument is checked before the library sees it (see _arguments), and a
board must be placed before anything reaches its ports: the library would
otherwise address the ports from 0 up, where no board of this application is.
"""
from __future__ import annotations

import enum
import threading
from types import TracebackType
from typing import Any, Dict, Iterator, Optional, Type

from . import _library
from ._arguments import hex_or_decimal, in_range, switch
from ._arguments import index as part_number
from .errors import DigitizeTimeout, NotPlacedError, PlacementError, SafeStateError

BOARD_COUNT = 16
RELAY_COUNT = 48
GROUP_COUNT = 6
OUTPUT_COUNT = 4
CHANNEL_COUNT = 8
COUNTER_COUNT = 4
MODE_COUNT = 8
PORT_COUNT = 32                        # ports a board occupies from its base
BASE_MIN = 0x100                       # the ports below are the PC's own devices
BASE_MAX = 0x10000 - PORT_COUNT        # the x86 I/O space ends at 0xFFFF
DIGITIZE_TIMEOUT = 0x7FFF              # what the library returns when the converter stays busy
STATUS_DIGITIZER_BUSY = 0x02           # status byte: the converter is converting


class Fault(enum.IntFlag):
    """A board's fault flags. Sticky: once set, nothing clears them.

    ``str()`` names the bits (``RANGE_NOT_REGISTERED|DRIVER_NOT_OPEN``, or
    ``no faults``); a Fault is false when no bit is set.
    """

    RANGE_NOT_REGISTERED = 0x01   # placing the board could not claim its 32 ports
    DRIVER_NOT_OPEN = 0x02        # the WINDRVR device did not open when the library loaded
    PORT_ACCESS_FAILED = 0x04     # the driver failed a port read or write

    def __str__(self) -> str:
        known = [flag for flag in Fault.__members__.values() if flag & self]
        names = [str(flag.name) for flag in known]
        rest = int(self) & ~sum(int(flag) for flag in known)
        if rest:
            names.append(f"0x{rest:X}")
        return "|".join(names) or "no faults"

    def __format__(self, style: str) -> str:
        return str(self) if not style else format(int(self), style)


# Bases of the boards placed in this process, by index. The library keeps one
# state per index, so two Board objects with one index share their placement.
_placed: Dict[int, int] = {}
_placing = threading.Lock()


class Board:
    """One of the sixteen boards the library drives, by its index 0 to 15.

    Give it its port base, and leave it safe at the end with ``with``::

        with orvel.Board(0, base=0x300) as board:
            board.relays[10] = True
            board.outputs[1] = 0x8000
            board.outputs.enable()
            reading = board.digitize(1)

    `base` places the board at once (see place()); without it, call place()
    before anything that reaches the ports, which raises NotPlacedError until
    then. `unplaced=True` lets an unplaced board reach the ports as the C
    library does, from port 0 up (absolute port numbers).

    On leaving the ``with`` block, normally or by an exception, and on
    close(), the analog outputs are disabled, every relay is opened if
    `safe_relays` is true, and the watchdog is disabled last, so that it
    keeps guarding until the rest is safe.

    The library keeps the board's state, so two Board objects with the same
    index are the same board. Calls for one board must not overlap: use it
    from one thread at a time.
    """

    def __init__(self, index: int, *, base: Optional[int] = None, unplaced: bool = False,
                 safe_relays: bool = False) -> None:
        self.index = part_number("board", index, BOARD_COUNT, "boards")
        self._unplaced = switch("unplaced", unplaced)
        self.safe_relays = switch("safe_relays", safe_relays)
        if self._unplaced and base is not None:
            raise TypeError("give a board either a base or unplaced=True, not both")
        self._closed = False
        self._lib: Any = _library.load()
        self.relays = Relays(self)
        self.groups = RelayGroups(self)
        self.outputs = AnalogOutputs(self)
        self.counters = Counters(self)
        self.watchdog = Watchdog(self)
        if base is not None:
            self.place(base)

    def __repr__(self) -> str:
        base = _placed.get(self.index)
        where = (f", base=0x{base:X}" if base is not None
                 else ", unplaced=True" if self._unplaced else "")
        return f"{'closed ' if self._closed else ''}orvel.Board({self.index}{where})"

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Board) and other.index == self.index

    def __hash__(self) -> int:
        return hash((Board, self.index))

    def __enter__(self) -> Board:
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        # Raised on a clean exit only: an exception in the block is not hidden.
        self._leave_safe(raise_errors=error is None)

    def close(self) -> None:
        """Leaves the board safe (as leaving a ``with`` block does) and closes this object.

        Disables the analog outputs, opens every relay if `safe_relays`,
        then disables the watchdog. It does not release the ports, reset the
        counters or touch other boards; the library keeps the board placed
        for other Board objects of the same index. Calling it again does
        nothing. Raises SafeStateError if a port access on the way failed.
        """
        self._leave_safe(raise_errors=True)

    def _leave_safe(self, raise_errors: bool) -> None:
        if self._closed:
            return
        try:
            lib = self._ports()
        except NotPlacedError:
            self._closed = True          # nothing reached the ports: nothing to make safe
            return
        self._closed = True
        before = self._flags()
        i = self.index
        lib.DacsEnableSet(i, 0)
        if self.safe_relays:
            for group in range(GROUP_COUNT):
                lib.RelayGroupSet(i, group, 0)
        lib.WatchdogEnableSet(i, 0)
        failed = self._flags() & ~before & Fault.PORT_ACCESS_FAILED
        if failed and raise_errors:
            raise SafeStateError(
                f"board {i} may not be safe: a port access failed while disabling its "
                "outputs and watchdog (Fault.PORT_ACCESS_FAILED)")

    def _flags(self) -> Fault:
        return Fault(int(self._lib.FaultFlagsGet(self.index)))

    def _ports(self) -> Any:
        """The library, once this board may reach its ports; NotPlacedError before."""
        if self._closed:
            raise NotPlacedError(f"board {self.index} was closed; make a new orvel.Board "
                                 "to use it again")
        if self.index not in _placed and not self._unplaced:
            raise NotPlacedError(
                f"board {self.index} is not placed: call board.place(base) first, or make it "
                f"with orvel.Board({self.index}, base=...); orvel.Board({self.index}, "
                "unplaced=True) reaches absolute ports from 0 up instead")
        return self._lib

    @property
    def placed(self) -> bool:
        """Whether the board was placed in this process (by this or another Board object)."""
        return self.index in _placed

    @property
    def base(self) -> Optional[int]:
        """The port base the board was placed at, or None."""
        return _placed.get(self.index)

    def place(self, base: int) -> None:
        """Places the board at I/O port `base` and claims its 32 ports there.

        Raises PlacementError when the driver did not open or refused the
        range (read from the fault flags after the call). The flags are
        sticky: once a placement of this board was refused, every later one
        raises too, since the library cannot tell a new success apart.
        """
        base = in_range("base", base, BASE_MIN, BASE_MAX,
                        f"a board's {PORT_COUNT} ports must lie in 0x100..0xFFFF, above the PC's own"
                        " devices, so its base is", hex_or_decimal)
        if self._closed:
            self._ports()
        with _placing:
            _placed.pop(self.index, None)
            self._lib.SetBaseAdrs(self.index, base)
            faults = self._flags()
            if Fault.DRIVER_NOT_OPEN in faults:
                raise PlacementError(
                    f"board {self.index} cannot be placed at {base:#x}: the WINDRVR driver did "
                    "not open when the library loaded (Fault.DRIVER_NOT_OPEN); is it installed?")
            if Fault.RANGE_NOT_REGISTERED in faults:
                raise PlacementError(
                    f"board {self.index} cannot be placed at {base:#x}: the driver refused to "
                    f"claim ports {base:#x}..{base + PORT_COUNT - 1:#x}, or refused an earlier "
                    "placement of this board (Fault.RANGE_NOT_REGISTERED is sticky)")
            _placed[self.index] = base

    def reset(self) -> None:
        """Zeroes the four analog outputs; forgets what was commanded to the
        relays and the enables (the relay latches themselves are not written)."""
        self._ports().BoardReset(self.index)

    @property
    def faults(self) -> Fault:
        """The board's fault flags, an orvel.Fault (false when there are none). No port access."""
        return self._flags()

    @property
    def status(self) -> int:
        """The status byte read from the board (bit 1: the digitizer is converting)."""
        return int(self._ports().StatusGet(self.index))

    def select_channel(self, channel: int) -> None:
        """Connects digitizer channel 0..7 (0..3: analog outputs 0..3 looped back)."""
        channel = part_number("channel", channel, CHANNEL_COUNT, "digitizer channels")
        self._ports().DigitizerChanSet(self.index, channel)

    def digitize(self, channel: Optional[int] = None, *, raise_on_timeout: bool = True) -> int:
        """One 16-bit reading of `channel`, or of the channel selected last if None.

        The library returns 0x7FFF both for a true reading of 0x7FFF and when
        the converter stays busy; after a 0x7FFF the status byte tells which:
        only a converter still busy is a time-out. That raises DigitizeTimeout,
        unless `raise_on_timeout` is false, which returns 0x7FFF
        (orvel.DIGITIZE_TIMEOUT) as the library gave it.
        """
        raising = switch("raise_on_timeout", raise_on_timeout)
        if channel is not None:
            self.select_channel(channel)
        ports = self._ports()
        reading = int(ports.Digitize(self.index))
        if reading == DIGITIZE_TIMEOUT and raising and int(ports.StatusGet(self.index)) & STATUS_DIGITIZER_BUSY:
            raise DigitizeTimeout(
                f"the digitizer of board {self.index} stayed busy; "
                "digitize(..., raise_on_timeout=False) returns 0x7FFF instead")
        return reading


class _Part:
    _name = ""

    def __init__(self, board: Board) -> None:
        self._board = board

    @property
    def _i(self) -> int:
        return self._board.index

    def _ports(self) -> Any:
        return self._board._ports()

    def _lib(self) -> Any:
        """The library for calls that read only what it remembers (no port access)."""
        return self._board._lib

    def __repr__(self) -> str:
        return f"{self._board!r}.{self._name}"


def _relay(relay: object) -> int:
    return part_number("relay", relay, RELAY_COUNT, "relays")


def _group(group: object) -> int:
    return part_number("group", group, GROUP_COUNT, "relay groups")


def _counter(counter: object) -> int:
    return part_number("counter", counter, COUNTER_COUNT, "counters")


class Relays(_Part):
    """The 48 relays, 0 to 47, as a sequence of bools.

    ``relays[r] = True`` switches relay r on (True/False or 1/0, nothing
    else); ``relays[r]`` reads it back from the board;
    ``relays.commanded(r)`` is what was last commanded. A stuck relay makes
    the two differ.
    """

    _name = "relays"

    def __len__(self) -> int:
        return RELAY_COUNT

    def __getitem__(self, relay: int) -> bool:
        relay = _relay(relay)
        return int(self._ports().RelayChanGet(self._i, relay)) != 0

    def __setitem__(self, relay: int, on: bool) -> None:
        relay = _relay(relay)
        state = switch("relay state", on)
        self._ports().RelayChanSet(self._i, relay, int(state))

    def __iter__(self) -> Iterator[bool]:
        # Six group reads instead of 48 relay reads; the same bits.
        lib = self._ports()
        for group in range(GROUP_COUNT):
            byte = int(lib.RelayGroupGet(self._i, group))
            for bit in range(8):
                yield bool(byte >> bit & 1)

    def commanded(self, relay: int) -> bool:
        """Whether relay `relay` was last commanded on (no port access)."""
        relay = _relay(relay)
        return int(self._lib().RelayChanOutputGet(self._i, relay)) != 0


class RelayGroups(_Part):
    """The six relay groups, 0 to 5, eight relays each (relay r is bit r % 8 of group r // 8).

    ``groups[g] = byte`` switches all eight at once; ``groups[g]`` reads the
    byte back from the board; ``groups.commanded(g)`` is what was last commanded.
    """

    _name = "groups"

    def __len__(self) -> int:
        return GROUP_COUNT

    def __getitem__(self, group: int) -> int:
        group = _group(group)
        return int(self._ports().RelayGroupGet(self._i, group))

    def __setitem__(self, group: int, byte: int) -> None:
        group = _group(group)
        byte = in_range("group value", byte, 0, 0xFF, "a group's byte is")
        self._ports().RelayGroupSet(self._i, group, byte)

    def __iter__(self) -> Iterator[int]:
        for group in range(GROUP_COUNT):
            yield self[group]

    def commanded(self, group: int) -> int:
        """The value last commanded to group `group` (no port access)."""
        group = _group(group)
        return int(self._lib().RelayGroupOutputGet(self._i, group))


class AnalogOutputs(_Part):
    """The four 16-bit analog outputs, 0 to 3, with one enable for all four.

    ``outputs[n] = value`` sets output n (0 to 65535). The outputs cannot be
    read; digitizer channel n reads output n back (``board.digitize(n)``).
    """

    _name = "outputs"

    def __len__(self) -> int:
        return OUTPUT_COUNT

    def __setitem__(self, output: int, value: int) -> None:
        output = part_number("analog output", output, OUTPUT_COUNT, "analog outputs")
        value = in_range("analog output value", value, 0, 0xFFFF, "values are")
        self._ports().DacOutputSet(self._i, output, value)

    def __getitem__(self, output: int) -> int:
        raise TypeError("analog outputs cannot be read; read output n back "
                        "through the digitizer with board.digitize(n)")

    def enable(self, on: bool = True) -> None:
        """Switches all four outputs on (or off with on=False)."""
        state = switch("enable", on)
        self._ports().DacsEnableSet(self._i, int(state))

    def disable(self) -> None:
        self.enable(False)


class Counters(_Part):
    """The four 16-bit counters, 0 to 3, with one mode for all four.

    ``counters[c]`` reads counter c (0 to 65535).
    """

    _name = "counters"

    def __len__(self) -> int:
        return COUNTER_COUNT

    def __getitem__(self, counter: int) -> int:
        counter = _counter(counter)
        return int(self._ports().CounterGet(self._i, counter))

    def __iter__(self) -> Iterator[int]:
        for counter in range(COUNTER_COUNT):
            yield self[counter]

    def reset(self, counter: int) -> None:
        """Sets counter `counter` to 0."""
        counter = _counter(counter)
        self._ports().CounterReset(self._i, counter)

    def set_mode(self, mode: int) -> None:
        """Sets the counting mode 0..7 of all four counters (the library cannot read it back)."""
        mode = part_number("counter mode", mode, MODE_COUNT, "counter modes")
        self._ports().CountersModeSet(self._i, mode)


class Watchdog(_Part):
    """The board's watchdog: once enabled it must be refreshed in time.

    The library runs no timer: refreshing is the application's business.
    """

    _name = "watchdog"

    def enable(self, on: bool = True) -> None:
        """Enables the watchdog (or disables it with on=False)."""
        state = switch("enable", on)
        self._ports().WatchdogEnableSet(self._i, int(state))

    def disable(self) -> None:
        self.enable(False)

    def refresh(self) -> None:
        self._ports().WatchdogRefresh(self._i)

