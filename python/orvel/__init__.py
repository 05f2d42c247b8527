"""orvel: drive up to sixteen orvel I/O boards from Python.

Each board has 48 relays with read-back (six groups of eight), four 16-bit
analog outputs with a common enable, an eight-channel 16-bit digitizer, four
16-bit counters with a common mode, a watchdog and a status port. The package
calls the library's nineteen functions through ctypes: orvel.dll (32-bit,
standard calling convention) on Windows, the host build over the simulated
driver elsewhere; see orvel.sim for the simulated boards.

    import orvel

    board = orvel.Board(0)
    board.place(0x300)
    board.relays[10] = True
    board.outputs[1] = 0x1234
    board.outputs.enable()
    assert board.digitize(1) == 0x1234      # channel 1 reads output 1 back
    print(board.counters[0], board.faults)

The library is found through the ORVEL_LIBRARY environment variable, else
beside the package, else in the source tree's build directory, else on the
system's search path.
"""
from ._library import PROTOTYPES, library_name
from ._library import loaded_path as library_path
from .board import (BASE_MAX, BOARD_COUNT, CHANNEL_COUNT, COUNTER_COUNT, DIGITIZE_TIMEOUT,
                    GROUP_COUNT, MODE_COUNT, OUTPUT_COUNT, RELAY_COUNT, AnalogOutputs, Board,
                    Counters, Fault, RelayGroups, Relays, Watchdog)
from .errors import DigitizeTimeout, LibraryError, OrvelError, OutOfRangeError

__version__ = "1.0.0"

__all__ = [
    "Board", "Fault", "Relays", "RelayGroups", "AnalogOutputs", "Counters", "Watchdog",
    "OrvelError", "LibraryError", "OutOfRangeError", "DigitizeTimeout",
    "BOARD_COUNT", "RELAY_COUNT", "GROUP_COUNT", "OUTPUT_COUNT", "CHANNEL_COUNT",
    "COUNTER_COUNT", "MODE_COUNT", "BASE_MAX", "DIGITIZE_TIMEOUT",
    "PROTOTYPES", "library_name", "library_path",
]
