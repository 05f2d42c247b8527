"""The simulated driver and boards behind the host library (not on Windows).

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
import contextlib
import ctypes
import os
import sys
import tempfile
from pathlib import Path

from . import _library
from .board import (BASE_MAX, COUNTER_COUNT, CHANNEL_COUNT, OUTPUT_COUNT, RELAY_COUNT,
                    _hex, _in_range)
from .errors import LibraryError

_TRACE_PREFIX = "  driver: "
_DRIVER_NAME = "liborvel_simdriver.so"

_int32 = ctypes.c_int32
_uint32 = ctypes.c_uint32
_PROTOTYPES = {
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

_driver = None
_trace = os.environ.get("ORVEL_SIM_TRACE", "") not in ("", "0")


def _load_driver():
    if _library.is_windows():
        raise LibraryError("the simulated driver comes only with the host library; "
                           "on Windows orvel.dll drives the WINDRVR driver itself")
    lib = _library.loaded()
    if lib is None:
        # Not loaded yet: load the simulated driver on its own first, so that
        # it can be set up (say, made absent) before the library opens its
        # handles at load. The library then binds to this very copy by name.
        path = Path(_library.find())
        for candidate in (path.parent / "simdriver" / _DRIVER_NAME, path.parent / _DRIVER_NAME):
            if candidate.is_file():
                try:
                    return ctypes.CDLL(str(candidate))
                except OSError as e:
                    raise LibraryError(f"cannot load {candidate}: {e}") from e
        lib = _library.load()
    # The library's handle also finds the symbols of the driver it was linked with.
    if not hasattr(lib, "orvel_sim_request_count"):
        raise LibraryError(f"{_library.loaded_path()} does not run over the simulated driver")
    return lib


def _sim():
    global _driver
    if _driver is None:
        lib = _load_driver()
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        _driver = lib
    return _driver


def available():
    """True if the simulated driver can be reached (the host library is there)."""
    try:
        _sim()
    except LibraryError:
        return False
    return True


def _base(base):
    return _in_range("base", base, 0, BASE_MAX, "a board's base is", _hex)


def _count(what, value):
    return _in_range(what, value, 0, 0xFFFFFFFF, f"{what} is")


# --- the world around the boards ---------------------------------------------

def clear_boards():
    """Every simulated board back to power-up; the driver's handles and claimed ranges stay."""
    _sim().orvel_sim_boards_clear()


def stick_relay(base, relay, closed=True):
    """Holds relay 0..47 of the board at `base` closed (or open) whatever is commanded."""
    relay = _in_range("relay", relay, 0, RELAY_COUNT - 1, "relays are numbered")
    _sim().orvel_sim_relay_stick(_base(base), relay, 1 if closed else 0)


def unstick_relay(base, relay):
    """Lets relay 0..47 follow its latch again."""
    relay = _in_range("relay", relay, 0, RELAY_COUNT - 1, "relays are numbered")
    _sim().orvel_sim_relay_unstick(_base(base), relay)


def set_input(base, channel, value):
    """The voltage code 0..65535 on digitizer input channel 4..7."""
    channel = _in_range("input channel", channel, OUTPUT_COUNT, CHANNEL_COUNT - 1,
                        "input channels are numbered")
    value = _in_range("input value", value, 0, 0xFFFF, "values are")
    _sim().orvel_sim_input_set(_base(base), channel, value)


def advance_counter(base, counter, counts=1):
    """Counts arriving at counter 0..3; it wraps at 65536 as a 16-bit counter does."""
    counter = _in_range("counter", counter, 0, COUNTER_COUNT - 1, "counters are numbered")
    _sim().orvel_sim_counter_advance(_base(base), counter, _count("counts", counts))


def set_busy_reads(base, reads):
    """Status reads that show the converter busy after each start (0: none).

    More than 200 make every reading time out.
    """
    _sim().orvel_sim_busy_reads_set(_base(base), _count("busy reads", reads))


def set_watchdog_limit(base, accesses):
    """Port accesses the enabled watchdog tolerates between refreshes."""
    _sim().orvel_sim_watchdog_limit_set(_base(base), _count("accesses", accesses))


def watchdog_expired(base):
    """True if the board's watchdog would have fired since it was last enabled."""
    return _sim().orvel_sim_watchdog_expired(_base(base)) != 0


# --- the driver ----------------------------------------------------------------

def set_driver_present(present):
    """An absent driver fails every open. The library opens its handles when it
    loads, so this matters only before the first Board is made."""
    _sim().orvel_sim_driver_present_set(1 if present else 0)


def refuse_registrations(refuse=True):
    """The driver refuses (or again grants) every claim of a port range."""
    _sim().orvel_sim_registrations_refused_set(1 if refuse else 0)


def fail_requests(fail=True):
    """Every request to the driver fails and does nothing (or works again)."""
    _sim().orvel_sim_requests_failing_set(1 if fail else 0)


def fail_requests_after(requests):
    """The driver serves this many more requests, then fails every one after
    them (until fail_requests(False)): a fault in the middle of an operation."""
    _sim().orvel_sim_requests_failing_after(requests)


def skip_reads(skip=True):
    """Byte reads report success without being performed (the library then
    reads 0); writes still reach the board."""
    _sim().orvel_sim_reads_skipped_set(1 if skip else 0)


def set_trace(on):
    """Prints every driver call on standard output as it is made (as ORVEL_SIM_TRACE=1 does)."""
    global _trace
    _trace = bool(on)
    _sim().orvel_sim_trace_set(1 if on else 0)


def request_count():
    """Requests the driver has served since the process started."""
    return _sim().orvel_sim_request_count()


def open_handle_count():
    return _sim().orvel_sim_open_handle_count()


def registered_range_count():
    return _sim().orvel_sim_registered_range_count()


@contextlib.contextmanager
def traffic():
    """Collects the driver calls made inside the block, one line each, in order.

    ``W h1 0x30A 0x80`` is a write of 0x80 to port 0x30A through the driver
    handle of board 0 (handles are numbered in the order the boards opened
    them, from 1); ``R h1 0x30B -> 0x00`` a read and what it returned;
    ``reg``/``unreg`` claim and release a range. The driver prints to the
    process's standard output, which is caught for the block; anything else
    printed there meanwhile is passed on. Not for use from several threads.
    """
    lines = []
    sim = _sim()
    sys.stdout.flush()
    saved = os.dup(1)
    try:
        with tempfile.TemporaryFile() as caught:
            os.dup2(caught.fileno(), 1)
            sim.orvel_sim_trace_set(1)
            try:
                yield lines
            finally:
                sim.orvel_sim_trace_set(1 if _trace else 0)
                sys.stdout.flush()
                os.dup2(saved, 1)
                caught.seek(0)
                others = []
                for line in caught.read().decode(errors="replace").splitlines():
                    if line.startswith(_TRACE_PREFIX):
                        lines.append(line[len(_TRACE_PREFIX):])
                    else:
                        others.append(line + "\n")
                if others:
                    sys.stdout.write("".join(others))
    finally:
        os.close(saved)
