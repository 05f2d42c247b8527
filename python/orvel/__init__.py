"""orvel: drive up to sixteen orvel I/O boards from Python.

Each board has 48 relays with read-back (six groups of eight), four 16-bit
analog outputs with a common enable, an eight-channel 16-bit digitizer, four
16-bit counters with a common mode, a watchdog and a status port. The package
calls the library's nineteen functions through ctypes: orvel.dll (standard
calling convention) on Windows, the 32-bit DLL in a 32-bit Python and the x64
one, which forwards to it, in a 64-bit Python; the host build over the
simulated driver elsewhere; see orvel.sim for the simulated boards.

    import orvel

    with orvel.Board(0, base=0x300) as board:   # placed; left safe on the way out
        board.relays[10] = True
        board.outputs[1] = 0x1234
        board.outputs.enable()
        assert board.digitize(1) == 0x1234      # channel 1 reads output 1 back
        print(board.counters[0], board.faults)

The wheels carry the library. ORVEL_LIBRARY, set to a file, loads that one
instead.
"""
from ._library import PROTOTYPES, host_driver, is_windows, library_name, use_simulation
from ._library import loaded_path as library_path
from ._library_version import host_version as _host_version
from ._library_version import windows_version as _windows_version
from ._version import __version__
from .board import (BASE_MAX, BASE_MIN, BOARD_COUNT, CHANNEL_COUNT, COUNTER_COUNT,
                    DIGITIZE_TIMEOUT, GROUP_COUNT, MODE_COUNT, OUTPUT_COUNT, RELAY_COUNT, AnalogOutputs, Board,
                    Counters, Fault, RelayGroups, Relays, Watchdog)
from .errors import (DigitizeTimeout, LibraryError, NotPlacedError, OrvelError, OutOfRangeError,
                     PlacementError, SafeStateError)


def library_version() -> str:
    """The version of the library loaded (loading it if need be), such as '1.0.0'.

    Read from orvel.dll's version resource on Windows, from the host
    library's .orvel.version section elsewhere. Compare it with __version__,
    the package's own, when ORVEL_LIBRARY names a library of another build.
    """
    path = library_path()
    try:
        return _windows_version(path) if is_windows() else _host_version(path)
    except (OSError, ValueError) as e:
        raise LibraryError(f"cannot read the version of {path}: {e}") from e


__all__ = [
    "Board", "Fault", "Relays", "RelayGroups", "AnalogOutputs", "Counters", "Watchdog",
    "OrvelError", "LibraryError", "OutOfRangeError", "PlacementError", "NotPlacedError",
    "SafeStateError", "DigitizeTimeout",
    "BOARD_COUNT", "RELAY_COUNT", "GROUP_COUNT", "OUTPUT_COUNT", "CHANNEL_COUNT",
    "COUNTER_COUNT", "MODE_COUNT", "BASE_MIN", "BASE_MAX", "DIGITIZE_TIMEOUT",
    "PROTOTYPES", "host_driver", "library_name", "library_path", "library_version", "use_simulation",
    "__version__",
]
