"""The simulated driver and boards behind the host library, and on Windows
behind the simulated orvel.dll (orvel.use_simulation() or ORVEL_SIMULATION=1).

The host build of the library reaches its ports through a simulated WINDRVR
driver, which puts a simulated board at every port range an application
claims; ports nobody claimed read 0xFF, as an empty bus does. This module is
the hand a test or a demo has on the world around those boards: make a relay
stick, feed the digitizer's inputs, advance the counters, slow the converter
down, ask whether the watchdog would have fired, make the driver fail, and
watch every request the library sends::

    from orvel import sim
    sim.advance_counter(0x300, 2, 1234)
    with sim.traffic() as lines:
        board.counters[2]
    # lines == ['W h1 0x30E 0x02', 'R h1 0x30F -> 0x04', 'R h1 0x30E -> 0xD2']

A simulated board is named by the base its application placed it at. The
driver is one per process and lives as long as the process: use distinct
boards and bases, or clear_boards(), to keep one use from seeing another's.
"""
from __future__ import annotations

import contextlib
import ctypes
import os
from pathlib import Path
from typing import Any, Dict, Iterator, List

from . import _library
from ._arguments import hex_or_decimal, in_range, switch
from .board import BASE_MAX, CHANNEL_COUNT, COUNTER_COUNT, OUTPUT_COUNT, RELAY_COUNT
from .errors import LibraryError

_int32 = ctypes.c_int32
_uint32 = ctypes.c_uint32
_PROTOTYPES: Dict[str, _library.Prototype] = {
    "orvel_sim_transcript_text": (_uint32, (ctypes.c_char_p, _uint32)),
    "orvel_sim_transcript_clear": (None, ()),
    "orvel_sim_shared": (_int32, ()),
    "orvel_sim_boards_clear": (None, ()),
    "orvel_sim_relay_stick": (None, (_uint32, _uint32, _int32)),
    "orvel_sim_relay_unstick": (None, (_uint32, _uint32)),
    "orvel_sim_input_set": (None, (_uint32, _uint32, _uint32)),
    "orvel_sim_counter_advance": (None, (_uint32, _uint32, _uint32)),
    "orvel_sim_busy_reads_set": (None, (_uint32, _uint32)),
    "orvel_sim_watchdog_limit_set": (None, (_uint32, _uint32)),
    "orvel_sim_watchdog_expired": (_int32, (_uint32,)),
    "orvel_sim_driver_present_set": (None, (_int32,)),
    "orvel_sim_registrations_refused_set": (None, (_int32,)),
    "orvel_sim_requests_failing_set": (None, (_int32,)),
    "orvel_sim_requests_failing_after": (None, (_uint32,)),
    "orvel_sim_reads_skipped_set": (None, (_int32,)),
    "orvel_sim_trace_set": (None, (_int32,)),
    "orvel_sim_request_count": (ctypes.c_uint64, ()),
    "orvel_sim_open_handle_count": (_int32, ()),
    "orvel_sim_registered_range_count": (_int32, ()),
}
_driver: Any = None


def _load_driver() -> Any:
    if not _library.simulated() and not _library.is_windows():
        raise LibraryError(f"the host library drives real boards here ({_library.DRIVER_VAR}="
                           f"{os.environ.get(_library.DRIVER_VAR, '')}): there is no simulated board")
    if not _library.simulated():
        raise LibraryError("orvel.dll drives the WINDRVR driver: call orvel.use_simulation() "
                           "or set ORVEL_SIMULATION=1 before the first Board to use the "
                           "simulated board")
    # The driver's own file, beside the library (a wheel, an install) or in
    # the build tree's simdriver/, is loaded first: before the library is,
    # it can be set up (say, made absent) before the library opens its
    # handles at load; the library then binds to this very copy.
    path = Path(_library.loaded_path() if _library.loaded() is not None else _library.find())
    name = _library.driver_name()
    for candidate in (path.parent / name, path.parent / "simdriver" / name):
        if candidate.is_file():
            return _library.open_file(candidate)
    # The library's handle also finds the symbols of the driver it was linked with.
    lib = _library.load()
    if not hasattr(lib, "orvel_sim_request_count"):
        raise LibraryError(f"{_library.loaded_path()} does not run over the simulated driver")
    return lib


def _sim() -> Any:
    global _driver
    if _driver is None:
        lib = _load_driver()
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        _driver = lib
    return _driver


def available() -> bool:
    """True if the simulated driver can be reached (the host library, or the simulation on Windows)."""
    try:
        _sim()
    except LibraryError:
        return False
    return True


def _base(base: object) -> int:
    return in_range("base", base, 0, BASE_MAX, "a board's base is", hex_or_decimal)


def _count(what: str, value: object) -> int:
    return in_range(what, value, 0, 0xFFFFFFFF, f"{what} is")


def _relay(relay: object) -> int:
    return in_range("relay", relay, 0, RELAY_COUNT - 1, "relays are numbered")


# --- the world around the boards ---------------------------------------------

def clear_boards() -> None:
    """Every simulated board back to power-up; the driver's handles and claimed ranges stay."""
    _sim().orvel_sim_boards_clear()


def stick_relay(base: int, relay: int, closed: bool = True) -> None:
    """Holds relay 0..47 of the board at `base` closed (or open) whatever is commanded."""
    relay = _relay(relay)
    state = switch("closed", closed)
    _sim().orvel_sim_relay_stick(_base(base), relay, int(state))


def unstick_relay(base: int, relay: int) -> None:
    """Lets relay 0..47 follow its latch again."""
    relay = _relay(relay)
    _sim().orvel_sim_relay_unstick(_base(base), relay)


def set_input(base: int, channel: int, value: int) -> None:
    """The voltage code 0..65535 on digitizer input channel 4..7."""
    channel = in_range("input channel", channel, OUTPUT_COUNT, CHANNEL_COUNT - 1,
                       "input channels are numbered")
    value = in_range("input value", value, 0, 0xFFFF, "values are")
    _sim().orvel_sim_input_set(_base(base), channel, value)


def advance_counter(base: int, counter: int, counts: int = 1) -> None:
    """Counts arriving at counter 0..3; it wraps at 65536 as a 16-bit counter does."""
    counter = in_range("counter", counter, 0, COUNTER_COUNT - 1, "counters are numbered")
    _sim().orvel_sim_counter_advance(_base(base), counter, _count("counts", counts))


def set_busy_reads(base: int, reads: int) -> None:
    """Status reads that show the converter busy after each start (0: none).

    More than 200 make every reading time out.
    """
    _sim().orvel_sim_busy_reads_set(_base(base), _count("busy reads", reads))


def set_watchdog_limit(base: int, accesses: int) -> None:
    """Port accesses the enabled watchdog tolerates between refreshes."""
    _sim().orvel_sim_watchdog_limit_set(_base(base), _count("accesses", accesses))


def watchdog_expired(base: int) -> bool:
    """True if the board's watchdog would have fired since it was last enabled."""
    return int(_sim().orvel_sim_watchdog_expired(_base(base))) != 0


# --- the driver ----------------------------------------------------------------

def set_driver_present(present: bool) -> None:
    """An absent driver fails every open. The library opens its handles when it
    loads, so this matters only before the first Board is made."""
    _sim().orvel_sim_driver_present_set(int(switch("present", present)))


def refuse_registrations(refuse: bool = True) -> None:
    """The driver refuses (or again grants) every claim of a port range."""
    _sim().orvel_sim_registrations_refused_set(int(switch("refuse", refuse)))


def fail_requests(fail: bool = True) -> None:
    """Every request to the driver fails and does nothing (or works again)."""
    _sim().orvel_sim_requests_failing_set(int(switch("fail", fail)))


def fail_requests_after(requests: int) -> None:
    """The driver serves this many more requests, then fails every one after
    them (until fail_requests(False)): a fault in the middle of an operation."""
    _sim().orvel_sim_requests_failing_after(_count("requests", requests))


def skip_reads(skip: bool = True) -> None:
    """Byte reads report success without being performed (the library then
    reads 0); writes still reach the board."""
    _sim().orvel_sim_reads_skipped_set(int(switch("skip", skip)))


def set_trace(on: bool) -> None:
    """Prints every driver call on standard error as it is made (as ORVEL_SIM_TRACE=1 does)."""
    _sim().orvel_sim_trace_set(int(switch("on", on)))


def request_count() -> int:
    """Requests the driver has served since the process started."""
    return int(_sim().orvel_sim_request_count())


def shared() -> bool:
    """True when the boards, ranges and handles are shared with every process
    that set the same ORVEL_SIM_SHARED=<name>; False when they are this process's own."""
    return int(_sim().orvel_sim_shared()) != 0


def open_handle_count() -> int:
    return int(_sim().orvel_sim_open_handle_count())


def registered_range_count() -> int:
    return int(_sim().orvel_sim_registered_range_count())


# --- what the library sent the driver ------------------------------------------

def transcript() -> List[str]:
    """The driver calls made since the transcript was last cleared, one line each, in order.

    ``W h1 0x30A 0x80`` is a write of 0x80 to port 0x30A through the driver
    handle of board 0 (handles are numbered in the order the boards opened
    them, from 1); ``R h1 0x30B -> 0x00`` a read and what it returned;
    ``reg``/``unreg`` claim and release a range.
    """
    sim = _sim()
    size = int(sim.orvel_sim_transcript_text(None, 0))
    text = ctypes.create_string_buffer(size + 1)
    sim.orvel_sim_transcript_text(text, size + 1)
    return text.value.decode().splitlines()


def clear_transcript() -> None:
    """Forgets the driver calls made so far."""
    _sim().orvel_sim_transcript_clear()


@contextlib.contextmanager
def traffic() -> Iterator[List[str]]:
    """Collects the driver calls made inside the block, one line each, in order
    (see transcript(); the transcript is cleared on entry)."""
    lines: List[str] = []
    clear_transcript()
    try:
        yield lines
    finally:
        lines.extend(transcript())
