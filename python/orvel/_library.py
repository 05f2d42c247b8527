"""Finding and loading the library, and the prototypes of its nineteen functions.

On Windows the library is orvel.dll, a 32-bit DLL whose functions use the
standard calling convention (ctypes.WinDLL); elsewhere it is the host build,
liborvel.so, over the simulated driver (ctypes.CDLL).
"""
import ctypes
import ctypes.util
import os
import struct
import sys
import threading
from pathlib import Path

from .errors import LibraryError

ENV_VAR = "ORVEL_LIBRARY"

_int32 = ctypes.c_int32
_uint32 = ctypes.c_uint32

# Name: (result, argument types), exactly as include/orvel.h declares them,
# in ordinal order. The board index comes first everywhere.
PROTOTYPES = {
    "BoardReset": (None, (_int32,)),
    "CounterGet": (_int32, (_int32, _int32)),
    "CounterReset": (None, (_int32, _int32)),
    "CountersModeSet": (None, (_int32, _int32)),
    "DacOutputSet": (None, (_int32, _int32, _int32)),
    "DacsEnableSet": (None, (_int32, _int32)),
    "Digitize": (_int32, (_int32,)),
    "DigitizerChanSet": (None, (_int32, _int32)),
    "FaultFlagsGet": (_int32, (_int32,)),
    "RelayChanGet": (_int32, (_int32, _uint32)),
    "RelayChanOutputGet": (_int32, (_int32, _uint32)),
    "RelayChanSet": (None, (_int32, _uint32, _int32)),
    "RelayGroupGet": (_int32, (_int32, _uint32)),
    "RelayGroupOutputGet": (_int32, (_int32, _uint32)),
    "RelayGroupSet": (None, (_int32, _uint32, _int32)),
    "SetBaseAdrs": (None, (_int32, _uint32)),
    "StatusGet": (_int32, (_int32,)),
    "WatchdogEnableSet": (None, (_int32, _int32)),
    "WatchdogRefresh": (None, (_int32,)),
}

_lock = threading.Lock()
_loaded = None
_loaded_path = None


def is_windows(platform=None):
    return (platform or sys.platform) in ("win32", "cygwin")


def library_name(platform=None):
    """The library's file name on `platform` (default: this one)."""
    platform = platform or sys.platform
    if is_windows(platform):
        return "orvel.dll"
    if platform == "darwin":
        return "liborvel.dylib"
    return "liborvel.so"


def default_places(platform=None):
    """Where the library is looked for when ORVEL_LIBRARY is not set, in order."""
    package = Path(__file__).resolve().parent
    places = [package, package.parent]
    checkout = package.parent.parent   # python/orvel in the source tree
    if (checkout / "include" / "orvel.h").is_file():
        places.append(checkout / "build" / ("win32" if is_windows(platform) else "host"))
    return places


def find(environ=None, platform=None, places=None):
    """The path of the library to load.

    ORVEL_LIBRARY wins if set; otherwise the first of `places` (default:
    inside and beside the package, then the source tree's build directory)
    that holds it; otherwise, with the default places only, the system's
    search (PATH on Windows, the loader's cache elsewhere).
    """
    environ = os.environ if environ is None else environ
    name = library_name(platform)
    given = environ.get(ENV_VAR)
    if given:
        if not os.path.isfile(given):
            raise LibraryError(f"{ENV_VAR} is set to {given!r}, but there is no file there")
        return given
    searched = list(places) if places is not None else default_places(platform)
    for place in searched:
        candidate = Path(place) / name
        if candidate.is_file():
            return str(candidate)
    if places is None:
        found = ctypes.util.find_library("orvel")
        if found:
            return found
    looked = ", ".join(str(p) for p in searched)
    raise LibraryError(
        f"cannot find {name}: set {ENV_VAR} to its path, or put it beside the "
        f"orvel package (looked in {looked}"
        + (", then the system's search path)" if places is None else ")"))


def declare(lib):
    """Sets the result and argument types of the nineteen functions on `lib`."""
    for name, (restype, argtypes) in PROTOTYPES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise LibraryError(f"{lib._name} does not export {name}: not an orvel library") from None
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load():
    """The library, loaded on first use and declared; the same object afterwards."""
    global _loaded, _loaded_path
    with _lock:
        if _loaded is None:
            path = find()
            if is_windows():
                if struct.calcsize("P") != 4:
                    raise LibraryError(
                        f"{path} is a 32-bit DLL and this Python is 64-bit: "
                        "use a 32-bit (x86) Python to load it")
                loader = ctypes.WinDLL
            else:
                loader = ctypes.CDLL
            try:
                lib = loader(path)
            except OSError as e:
                raise LibraryError(f"cannot load {path}: {e}") from e
            _loaded = declare(lib)
            _loaded_path = path
        return _loaded


def loaded():
    """The library if it has been loaded already, else None."""
    return _loaded


def loaded_path():
    """The path the library was loaded from (loading it if need be)."""
    load()
    return _loaded_path
