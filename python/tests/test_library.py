"""The package against the library it loads: the prototypes and numbers
agree with the C header, the library is found where it should be, and one
that cannot be found or is not ours says so."""
import ctypes
import ctypes.util
import re
from pathlib import Path
from typing import Any, Dict, Optional, Tuple

import pytest

import orvel
from orvel import _library

from .support import HEADER, run_python

C_TYPES: Dict[str, Optional[type]] = {"void": None, "int32_t": ctypes.c_int32,
                                      "uint32_t": ctypes.c_uint32}
needs_header = pytest.mark.skipif(not HEADER.is_file(),
                                  reason="the C header is not beside this package")


def header_prototypes(text: str) -> Dict[str, Tuple[Any, Tuple[Any, ...]]]:
    """Name: (result, argument types) of each function orvel.h declares, in order."""
    found = {}
    for result, name, arguments in re.findall(
            r"ORVEL_API\s+(\w+)\s+ORVEL_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        types = tuple(C_TYPES[a.split()[0]] for a in arguments.split(","))
        found[name] = (C_TYPES[result], types)
    return found


@needs_header
def test_prototypes_are_those_of_the_header_in_ordinal_order() -> None:
    declared = header_prototypes(HEADER.read_text())
    assert len(declared) == 19
    assert list(orvel.PROTOTYPES.items()) == list(declared.items())


@needs_header
def test_the_loaded_functions_carry_them() -> None:
    orvel.Board(0)
    lib = _library.loaded()
    for name, (restype, argtypes) in header_prototypes(HEADER.read_text()).items():
        function = getattr(lib, name)
        assert function.restype is restype, name
        assert tuple(function.argtypes) == argtypes, name


@needs_header
def test_the_counts_are_those_of_the_header() -> None:
    text = HEADER.read_text()

    def declared(name: str) -> int:
        found = re.search(rf"#define ORVEL_{name} (0x[0-9A-Fa-f]+|\d+)", text)
        assert found, name
        return int(found.group(1), 0)
    assert ([orvel.BOARD_COUNT, orvel.RELAY_COUNT, orvel.GROUP_COUNT, orvel.OUTPUT_COUNT,
             orvel.CHANNEL_COUNT, orvel.COUNTER_COUNT, orvel.BASE_MAX + 32,
             orvel.DIGITIZE_TIMEOUT]
            == [declared("BOARD_COUNT"), declared("RELAY_COUNT"), declared("RELAY_GROUP_COUNT"),
                declared("DAC_OUTPUT_COUNT"), declared("DIGITIZER_CHANNEL_COUNT"),
                declared("COUNTER_COUNT"), 0x10000, declared("DIGITIZE_TIMEOUT")])


def test_the_environment_variable_wins_and_must_name_a_file(tmp_path: Path) -> None:
    library = tmp_path / "liborvel.so"
    library.write_bytes(b"")
    assert _library.find({"ORVEL_LIBRARY": str(library)}, "linux", []) == str(library)
    with pytest.raises(orvel.LibraryError, match="ORVEL_LIBRARY.*nothing.so"):
        _library.find({"ORVEL_LIBRARY": str(tmp_path / "nothing.so")}, "linux", [tmp_path])


def test_places_are_searched_in_order_for_the_platform_name(tmp_path: Path) -> None:
    first, second = tmp_path / "first", tmp_path / "second"
    first.mkdir()
    second.mkdir()
    (second / "orvel.dll").write_bytes(b"")
    (second / "liborvel.so").write_bytes(b"")
    assert _library.find({}, "win32", [first, second]) == str(second / "orvel.dll")
    (first / "liborvel.so").write_bytes(b"")
    assert _library.find({}, "linux", [first, second]) == str(first / "liborvel.so")


def test_windows_chooses_the_simulation_by_call_or_variable_the_host_has_only_it() -> None:
    assert not _library.simulated({}, "win32")
    assert _library.simulated({"ORVEL_SIMULATION": "1"}, "win32")
    assert not _library.simulated({"ORVEL_SIMULATION": "0"}, "win32")
    assert _library.simulated({}, "linux")
    assert _library.default_places("win32", simulation=True)[0] == _library.BUNDLED / "sim"
    assert _library.default_places("linux")[0] == _library.BUNDLED
    assert _library.simulated({"ORVEL_DRIVER": "sim"}, "linux")
    assert not _library.simulated({"ORVEL_DRIVER": "ports"}, "linux")
    assert not _library.simulated({"ORVEL_DRIVER": "port"}, "linux")
    orvel.use_simulation()
    with pytest.raises(orvel.LibraryError, match="chosen by ORVEL_DRIVER before it loads"):
        orvel.use_simulation(False)
    with pytest.raises(TypeError, match="takes a bool, not int 1"):
        orvel.use_simulation(1)  # type: ignore[arg-type]


# A Python of each pointer size on Windows: the orvel.dll it loads, the wheel
# carrying it, and its fallback in the source tree (None: it has none, the x64
# DLL of build/win64/x64/ finding no helper beside it).
WINDOWS_PYTHONS = [
    (32, "the 32-bit orvel.dll", "win32 wheel", "build/win32"),
    (64, "the x64 orvel.dll", "win_amd64 wheel", None),
]


@pytest.mark.parametrize("simulation", [False, True], ids=["boards", "simulation"])
@pytest.mark.parametrize("bits, library, wheel, source_tree", WINDOWS_PYTHONS,
                         ids=["32-bit", "64-bit"])
def test_windows_loads_orvel_dll_of_the_package_then_of_a_usable_build(
        bits: int, library: str, wheel: str, source_tree: Optional[str], simulation: bool) -> None:
    assert _library.library_name("win32") == "orvel.dll"
    assert _library.loader_name("win32") == "WinDLL"
    folder = "sim" if simulation else ""
    checkout = _library.PACKAGE.parent.parent
    in_source_tree = (checkout / "include" / "orvel.h").is_file()
    expected = [_library.BUNDLED / folder]
    if source_tree and in_source_tree:
        expected.append(checkout / source_tree / folder)
    assert _library.default_places("win32", simulation, bits) == expected
    assert _library.loader_name("linux") == "CDLL"


@pytest.mark.parametrize("bits, library, wheel, source_tree", WINDOWS_PYTHONS,
                         ids=["32-bit", "64-bit"])
def test_nothing_found_names_the_file_the_variable_and_the_places(
        tmp_path: Path, bits: int, library: str, wheel: str, source_tree: Optional[str]) -> None:
    with pytest.raises(orvel.LibraryError) as raised:
        _library.find({}, "win32", [tmp_path], bits)
    for part in ("orvel.dll", library, f"this {bits}-bit Python", wheel, "ORVEL_LIBRARY",
                 str(tmp_path)):
        assert part in str(raised.value)


def pe_header(machine: int) -> bytes:
    """The start of a Windows program for `machine`, as a linker lays it out."""
    at = 0x80
    return (b"MZ" + bytes(0x3A) + at.to_bytes(4, "little") + bytes(at - 0x40)
            + b"PE\0\0" + machine.to_bytes(2, "little") + bytes(0x100))


REFUSED = "[WinError 193] %1 is not a valid Win32 application"


@pytest.mark.parametrize("platform, python_bits, header, told", [
    ("win32", 64, pe_header(0x014C), "It is a DLL for 32-bit programs and this Python is "
                                     "64-bit: it needs the x64 orvel.dll, which the win_amd64 "
                                     "wheel carries"),
    ("win32", 32, pe_header(0x8664), "It is a DLL for 64-bit programs and this Python is "
                                     "32-bit: it needs the 32-bit orvel.dll, which the win32 "
                                     "wheel carries"),
    ("win32", 32, pe_header(0x014C), None),        # its size: refused for another reason
    ("win32", 64, pe_header(0xAA64), None),        # arm64: not one of ours
    ("win32", 64, b"MZ" + bytes(0x40), None),       # no PE header where it points
    ("win32", 64, b"\x7fELF" + bytes(0x100), None),
    ("linux", 64, pe_header(0x014C), None),
], ids=["32-bit-in-64", "64-bit-in-32", "same-size", "arm64", "no-pe", "elf", "host"])
def test_a_dll_of_the_other_pointer_size_is_told_with_the_one_needed(
        tmp_path: Path, platform: str, python_bits: int, header: bytes,
        told: Optional[str]) -> None:
    dll = tmp_path / "orvel.dll"
    dll.write_bytes(header)
    error = _library.load_failure(dll, OSError(REFUSED), platform, python_bits)
    assert isinstance(error, orvel.LibraryError)
    message = str(error)
    assert message == f"cannot load {dll}: {REFUSED}" + (f". {told}" if told else "")


def test_a_file_that_cannot_be_read_is_refused_as_the_loader_said(tmp_path: Path) -> None:
    missing = tmp_path / "orvel.dll"
    error = _library.load_failure(missing, OSError(REFUSED), "win32", 64)
    assert str(error) == f"cannot load {missing}: {REFUSED}"


def test_a_missing_library_is_a_clear_error_when_a_board_is_made() -> None:
    done = run_python("""
        import orvel
        try:
            orvel.Board(0)
        except orvel.LibraryError as e:
            print("LibraryError:", e)
        """, ORVEL_LIBRARY="no/such/liborvel.so")
    assert done.returncode == 0, done.stderr
    assert "LibraryError: ORVEL_LIBRARY is set to 'no/such/liborvel.so'" in done.stdout


def test_a_library_without_the_functions_is_refused() -> None:
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    with pytest.raises(orvel.LibraryError, match="does not export BoardReset"):
        _library.declare(libc)


# ORVEL_DRIVER as the host library read it when it loaded; "none" for a name
# it does not know, so that a typo drives neither real ports nor, unnoticed,
# the simulation. (The port driver itself is not tried here: it would reach
# this machine's real ports.)
@pytest.mark.parametrize("value, driver, simulated", [
    ("", "sim", True), ("sim", "sim", True), ("bogus", "none", False),
])
def test_the_host_driver_is_the_one_orvel_driver_names(value: str, driver: str,
                                                       simulated: bool) -> None:
    if orvel.is_windows():
        pytest.skip("the host library's choice")
    done = run_python("""
        import orvel
        from orvel import _library
        print(orvel.host_driver(), _library.simulated(), orvel.Board(0).faults)
        """, ORVEL_DRIVER=value)
    assert done.returncode == 0, done.stderr
    kind, sim, faults = done.stdout.split(" ", 2)
    assert (kind, sim == "True") == (driver, simulated)
    assert ("DRIVER_NOT_OPEN" in faults) == (driver == "none"), faults
    assert ("names no driver" in done.stderr) == (driver == "none"), done.stderr
