"""Finding and loading the library, and the prototypes of its nineteen functions.

On Windows the library is orvel.dll, whose functions use the standard
calling convention (ctypes.WinDLL; x64 has only the one): the 32-bit DLL in a
32-bit Python, and in a 64-bit Python the x64 orvel.dll, which forwards each
call to the 32-bit one run by its helper, orvel-bridge.exe, in the x86 folder
beside it. The package carries it in orvel/_lib/, and in orvel/_lib/sim/ the
same library over the simulated board with the simulated driver,
orvel_simdriver.dll, chosen by use_simulation() or ORVEL_SIMULATION=1.
Elsewhere the library is the host build, liborvel.so, over its simulated
driver, liborvel_simdriver.so, both in orvel/_lib/ (ctypes.CDLL); or, with
ORVEL_DRIVER=ports when it loads, over the real boards in this PC (its port
driver; host_driver() says which).
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import struct
import sys
import threading
from pathlib import Path
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Type, Union

from .errors import LibraryError

ENV_VAR = "ORVEL_LIBRARY"
SIMULATION_VAR = "ORVEL_SIMULATION"
DRIVER_VAR = "ORVEL_DRIVER"          # host: "ports" for the boards in this PC; unset or "sim": the simulation

_int32 = ctypes.c_int32
_uint32 = ctypes.c_uint32

Prototype = Tuple[Optional[Type[Any]], Tuple[Type[Any], ...]]

# Name: (result, argument types), exactly as include/orvel.h declares them,
# in ordinal order. The board index comes first everywhere.
PROTOTYPES: Dict[str, Prototype] = {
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

PACKAGE = Path(__file__).resolve().parent
BUNDLED = PACKAGE / "_lib"          # where a wheel carries the library
SIMULATED = "sim"                   # Windows: the simulated library's folder, in _lib and in the build

# Windows: the orvel.dll a Python of each pointer size loads, the wheel that
# carries it, and the PE machine it is built for.
WINDOWS_LIBRARIES = {32: "the 32-bit orvel.dll", 64: "the x64 orvel.dll"}
WINDOWS_WHEELS = {32: "win32", 64: "win_amd64"}
PE_MACHINES = {0x014C: 32, 0x8664: 64}

_lock = threading.Lock()
_loaded: Any = None
_loaded_path: Optional[str] = None
_simulation: Optional[bool] = None    # chosen by use_simulation(); None: ORVEL_SIMULATION decides


def is_windows(platform: Optional[str] = None) -> bool:
    return (platform or sys.platform) in ("win32", "cygwin")


def pointer_bits(bits: Optional[int] = None) -> int:
    """`bits` if given, else this Python's pointer size in bits (32 or 64)."""
    return bits or struct.calcsize("P") * 8


def library_name(platform: Optional[str] = None) -> str:
    """The library's file name on `platform` (default: this one)."""
    platform = platform or sys.platform
    if is_windows(platform):
        return "orvel.dll"
    if platform == "darwin":
        return "liborvel.dylib"
    return "liborvel.so"


def driver_name(platform: Optional[str] = None) -> str:
    """The simulated driver's file name on `platform`."""
    if is_windows(platform):
        return "orvel_simdriver.dll"
    return "liborvel_simdriver.so"


def use_simulation(on: bool = True) -> None:
    """On Windows, load the library over the simulated board instead of orvel.dll
    over the WINDRVR driver (as ORVEL_SIMULATION=1 does). Only before the
    first Board is made. The host library is always the simulation."""
    global _simulation
    if not isinstance(on, bool):
        raise TypeError(f"use_simulation() takes a bool, not {type(on).__name__} {on!r}")
    if not is_windows():
        if on != simulated():
            raise LibraryError("the host library's driver is chosen by ORVEL_DRIVER before it "
                               "loads ('ports': the boards in this PC; unset or 'sim': the "
                               "simulated board), not by use_simulation()")
        return
    with _lock:
        if _loaded is not None and on != simulated():
            raise LibraryError(f"the library is loaded already ({_loaded_path}): choose the "
                               "simulation before the first Board is made")
        _simulation = on


def simulated(environ: Optional[Mapping[str, str]] = None,
              platform: Optional[str] = None) -> bool:
    """Whether the library is (or will be) the one over the simulated board."""
    if not is_windows(platform):
        if _loaded is not None and environ is None and platform is None:
            return host_driver() == "sim"
        # What the library will choose as it loads (winhost/driver_choice.h).
        environ = os.environ if environ is None else environ
        return environ.get(DRIVER_VAR, "") in ("", "sim")
    if _simulation is not None:
        return _simulation
    environ = os.environ if environ is None else environ
    return environ.get(SIMULATION_VAR, "") not in ("", "0")


def default_places(platform: Optional[str] = None, simulation: bool = False,
                   bits: Optional[int] = None) -> List[Path]:
    """Where the library is looked for when ORVEL_LIBRARY is not set, in order:
    inside the package, then, run from the source tree, the build directory.
    A 64-bit Python on Windows has no build directory to use: the x64
    orvel.dll of build/win64/x64/ finds no helper beside it."""
    windows = is_windows(platform)
    sub = SIMULATED if windows and simulation else ""
    places = [BUNDLED / sub]
    checkout = PACKAGE.parent.parent   # python/orvel in the source tree
    if (checkout / "include" / "orvel.h").is_file():
        if not windows:
            places.append(checkout / "build" / "host")
        elif pointer_bits(bits) == 32:
            places.append(checkout / "build" / "win32" / sub)
    return places


def find(environ: Optional[Mapping[str, str]] = None, platform: Optional[str] = None,
         places: Optional[Sequence[Union[str, Path]]] = None, bits: Optional[int] = None) -> str:
    """The path of the library to load.

    ORVEL_LIBRARY wins if set; otherwise the first of `places` (default:
    inside the package, then the source tree's build directory) that holds
    it; otherwise, with the default places only, the system's search (PATH
    on Windows, the loader's cache elsewhere).
    """
    environ = os.environ if environ is None else environ
    name = library_name(platform)
    given = environ.get(ENV_VAR)
    if given:
        if not os.path.isfile(given):
            raise LibraryError(f"{ENV_VAR} is set to {given!r}, but there is no file there")
        return given
    searched = ([Path(p) for p in places] if places is not None
                else default_places(platform, simulated(environ, platform), bits))
    for place in searched:
        candidate = place / name
        if candidate.is_file():
            return str(candidate)
    if places is None:
        found = ctypes.util.find_library("orvel")
        if found:
            return found
    looked = ", ".join(str(p) for p in searched)
    wanted, wheel = name, "a wheel that carries it"
    if is_windows(platform):
        bits = pointer_bits(bits)
        wanted = f"{name} ({WINDOWS_LIBRARIES[bits]}, for this {bits}-bit Python)"
        wheel = f"the {WINDOWS_WHEELS[bits]} wheel"
    raise LibraryError(
        f"cannot find {wanted}: set {ENV_VAR} to its path, or install the package from "
        f"{wheel} (looked in {looked}"
        + (", then the system's search path)" if places is None else ")"))


def declare(lib: Any) -> Any:
    """Sets the result and argument types of the nineteen functions on `lib`."""
    for name, (restype, argtypes) in PROTOTYPES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise LibraryError(f"{lib._name} does not export {name}: not an orvel library") from None
        function.restype = restype
        function.argtypes = argtypes
    return lib


def loader_name(platform: Optional[str] = None) -> str:
    """The ctypes loader of the library: the standard calling convention on
    Windows, for a 32-bit and a 64-bit Python alike."""
    return "WinDLL" if is_windows(platform) else "CDLL"


def loader() -> Any:
    return getattr(ctypes, loader_name())


def pe_bits(header: bytes) -> Optional[int]:
    """32 or 64: the pointer size of the Windows program whose file starts with
    `header` (its PE machine, i386 or x86-64); None for anything else."""
    if header[:2] != b"MZ" or len(header) < 0x40:
        return None
    at, = struct.unpack_from("<I", header, 0x3C)
    if header[at:at + 4] != b"PE\0\0" or len(header) < at + 6:
        return None
    machine, = struct.unpack_from("<H", header, at + 4)
    return PE_MACHINES.get(machine)


def load_failure(path: Union[str, Path], error: OSError, platform: Optional[str] = None,
                 bits: Optional[int] = None) -> LibraryError:
    """The error for a file the loader refused. On Windows, a DLL of the other
    pointer size (Windows error 193) is told apart, with the one needed."""
    message = f"cannot load {path}: {error}"
    if is_windows(platform):
        try:
            with open(path, "rb") as file:
                have = pe_bits(file.read(4096))
        except OSError:
            have = None
        bits = pointer_bits(bits)
        if have is not None and have != bits:
            message += (f". It is a DLL for {have}-bit programs and this Python is {bits}-bit: "
                        f"it needs {WINDOWS_LIBRARIES[bits]}, which the "
                        f"{WINDOWS_WHEELS[bits]} wheel carries")
    return LibraryError(message)


def open_file(path: Union[str, Path]) -> Any:
    """Loads one library file, turning the loader's failure into a LibraryError."""
    try:
        return loader()(str(path))
    except OSError as e:
        raise load_failure(path, e) from e


def load() -> Any:
    """The library, loaded on first use and declared; the same object afterwards."""
    global _loaded, _loaded_path
    with _lock:
        if _loaded is None:
            path = find()
            driver = Path(path).parent / driver_name()
            if is_windows() and simulated() and driver.is_file():
                # Loaded first by its full path, so that the library binds to
                # this very copy whatever the DLL search order finds first.
                open_file(driver)
            _loaded = declare(open_file(path))
            _loaded_path = path
        return _loaded


def host_driver() -> Optional[str]:
    """On the host, the driver the library serves, as ORVEL_DRIVER chose it
    when the library loaded: "sim", "ports" (the boards in this PC) or "none"
    (ORVEL_DRIVER named no driver: no board opens). Loads the library if need
    be. None on Windows, where orvel.dll always drives the WINDRVR driver."""
    if is_windows():
        return None
    lib = load()
    try:
        kind = lib.orvel_host_driver_kind
    except AttributeError:
        return "sim"  # a host library older than the port driver has no other
    kind.restype = ctypes.c_char_p
    kind.argtypes = ()
    return str(kind().decode())


def loaded() -> Any:
    """The library if it has been loaded already, else None."""
    return _loaded


def loaded_path() -> str:
    """The path the library was loaded from (loading it if need be)."""
    load()
    assert _loaded_path is not None
    return _loaded_path
