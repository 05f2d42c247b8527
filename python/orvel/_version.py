"""The package's version: the library's, set once by the ORVEL_VERSION_STRING
macro of include/orvel.h. Run from the source tree, it is read from there; a
built package carries this file with the version written out instead."""
import re
from pathlib import Path

HEADER = Path(__file__).resolve().parents[2] / "include" / "orvel.h"


def from_header(text: str) -> str:
    """The version that the text of orvel.h declares."""
    found = re.search(r'^#define ORVEL_VERSION_STRING "([^"]+)"', text, re.MULTILINE)
    if not found:
        raise ValueError("orvel.h declares no ORVEL_VERSION_STRING")
    return found.group(1)


__version__ = from_header(HEADER.read_text()) if HEADER.is_file() else "0+unknown"
