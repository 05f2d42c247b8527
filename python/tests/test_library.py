"""The package against the library it loads: the prototypes agree with the
C header, and a library that cannot be found says so."""
import ctypes
import ctypes.util
import re
import tempfile
import unittest
from pathlib import Path

import orvel
from orvel import _library

from .support import HEADER, run_python

C_TYPES = {"void": None, "int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32}


def header_prototypes(text):
    """Name: (result, argument types) of each function orvel.h declares, in order."""
    found = {}
    for result, name, arguments in re.findall(
            r"ORVEL_API\s+(\w+)\s+ORVEL_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        types = tuple(C_TYPES[a.split()[0]] for a in arguments.split(","))
        found[name] = (C_TYPES[result], types)
    return found


@unittest.skipUnless(HEADER.is_file(), "the C header is not beside this package")
class HeaderTest(unittest.TestCase):
    def test_prototypes_are_those_of_the_header_in_ordinal_order(self):
        declared = header_prototypes(HEADER.read_text())
        self.assertEqual(len(declared), 19)
        self.assertEqual(list(orvel.PROTOTYPES.items()), list(declared.items()))

    def test_the_loaded_functions_carry_them(self):
        orvel.Board(0)
        lib = _library.loaded()
        for name, (restype, argtypes) in header_prototypes(HEADER.read_text()).items():
            with self.subTest(name):
                function = getattr(lib, name)
                self.assertIs(function.restype, restype)
                self.assertEqual(tuple(function.argtypes), argtypes)

    def test_the_counts_are_those_of_the_header(self):
        text = HEADER.read_text()

        def declared(name):
            return int(re.search(rf"#define ORVEL_{name} (\d+)", text).group(1))
        self.assertEqual(
            [orvel.BOARD_COUNT, orvel.RELAY_COUNT, orvel.GROUP_COUNT, orvel.OUTPUT_COUNT,
             orvel.CHANNEL_COUNT, orvel.COUNTER_COUNT, orvel.BASE_MAX + 32],
            [declared("BOARD_COUNT"), declared("RELAY_COUNT"), declared("RELAY_GROUP_COUNT"),
             declared("DAC_OUTPUT_COUNT"), declared("DIGITIZER_CHANNEL_COUNT"),
             declared("COUNTER_COUNT"), 0x10000])
        self.assertEqual(orvel.DIGITIZE_TIMEOUT,
                         int(re.search(r"#define ORVEL_DIGITIZE_TIMEOUT (0x\w+)", text).group(1), 16))


class FindTest(unittest.TestCase):
    def test_the_environment_variable_wins_and_must_name_a_file(self):
        with tempfile.TemporaryDirectory() as place:
            library = Path(place) / "liborvel.so"
            library.write_bytes(b"")
            self.assertEqual(_library.find({"ORVEL_LIBRARY": str(library)}, "linux", []),
                             str(library))
            missing = str(Path(place) / "nothing.so")
            with self.assertRaisesRegex(orvel.LibraryError, "ORVEL_LIBRARY.*nothing.so"):
                _library.find({"ORVEL_LIBRARY": missing}, "linux", [place])

    def test_places_are_searched_in_order_for_the_platform_name(self):
        with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
            (Path(second) / "orvel.dll").write_bytes(b"")
            (Path(second) / "liborvel.so").write_bytes(b"")
            self.assertEqual(_library.find({}, "win32", [first, second]),
                             str(Path(second) / "orvel.dll"))
            (Path(first) / "liborvel.so").write_bytes(b"")
            self.assertEqual(_library.find({}, "linux", [first, second]),
                             str(Path(first) / "liborvel.so"))

    def test_windows_chooses_the_simulation_by_call_or_variable_the_host_has_only_it(self):
        self.assertFalse(_library.simulated({}, "win32"))
        self.assertTrue(_library.simulated({"ORVEL_SIMULATION": "1"}, "win32"))
        self.assertFalse(_library.simulated({"ORVEL_SIMULATION": "0"}, "win32"))
        self.assertTrue(_library.simulated({}, "linux"))
        self.assertEqual(_library.default_places("win32", simulation=True)[0],
                         _library.BUNDLED / "sim")
        self.assertEqual(_library.default_places("linux")[0], _library.BUNDLED)
        orvel.use_simulation()
        with self.assertRaisesRegex(orvel.LibraryError, "simulated board only"):
            orvel.use_simulation(False)
        with self.assertRaisesRegex(TypeError, "takes a bool, not int 1"):
            orvel.use_simulation(1)  # type: ignore[arg-type]

    def test_nothing_found_names_the_file_the_variable_and_the_places(self):
        with tempfile.TemporaryDirectory() as place:
            with self.assertRaises(orvel.LibraryError) as raised:
                _library.find({}, "win32", [place])
        message = str(raised.exception)
        for part in ("orvel.dll", "ORVEL_LIBRARY", place):
            self.assertIn(part, message)

    def test_a_missing_library_is_a_clear_error_when_a_board_is_made(self):
        done = run_python("""
            import orvel
            try:
                orvel.Board(0)
            except orvel.LibraryError as e:
                print("LibraryError:", e)
            """, ORVEL_LIBRARY="no/such/liborvel.so")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("LibraryError: ORVEL_LIBRARY is set to 'no/such/liborvel.so'", done.stdout)

    def test_a_library_without_the_functions_is_refused(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"))
        with self.assertRaisesRegex(orvel.LibraryError, "does not export BoardReset"):
            _library.declare(libc)

if __name__ == "__main__":
    unittest.main()
