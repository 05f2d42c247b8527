"""What the package's tests share: a board placed on a fresh simulated board,
its driver traffic, and a way to run code in a process of its own.

The tests run on whichever orvel is imported: the wheel installed in a
virtual environment (ctest), or the source tree's (python3 -m pytest from
python/, over build/host).
"""
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path
from typing import Any, Callable, List

import orvel
from orvel import sim

SOURCE_ROOT = Path(__file__).resolve().parents[2]
HEADER = SOURCE_ROOT / "include" / "orvel.h"


def python_blocks(document: Path) -> List[str]:
    """The Python examples of a Markdown document, in order."""
    return re.findall(r"```python\n(.*?)```", document.read_text(), re.DOTALL)


def board_lines(index: int, base: int) -> "Lines":
    return Lines(f"h{index + 1}", base)


class Lines:
    """Transcript lines of one board: its driver handle and its base."""

    def __init__(self, handle: str, base: int) -> None:
        self.h, self.base = handle, base

    def port(self, offset: int) -> str:
        return f"0x{self.base + offset:X}"

    def write(self, offset: int, byte: int) -> str:
        return f"W {self.h} {self.port(offset)} 0x{byte:02X}"

    def read(self, offset: int, byte: int) -> str:
        return f"R {self.h} {self.port(offset)} -> 0x{byte:02X}"


class Placed:
    """A board placed at `base` and reset, on a simulated board at power-up,
    with the transcript lines it makes."""

    def __init__(self, index: int, base: int) -> None:
        self.board = orvel.Board(index, base=base)
        self.board.reset()
        sim.clear_boards()
        self.base = base
        # Each board opened its own driver handle at load, board 0 first.
        self.lines = board_lines(index, base)
        self.write, self.read = self.lines.write, self.lines.read

    def traffic(self, expected: List[str], action: Callable[[], Any]) -> Any:
        """`action()` makes exactly the driver calls `expected`, in order; its result."""
        with sim.traffic() as lines:
            result = action()
        assert lines == expected
        return result


def run_python(code: str, cwd: str = "/", **env: str) -> "subprocess.CompletedProcess[str]":
    """Runs `code` in a fresh Python process (a fresh library and driver), with
    the orvel package the tests import, from `cwd`."""
    environment = dict(os.environ, **env)
    environment["PYTHONDONTWRITEBYTECODE"] = "1"
    environment["PYTHONPATH"] = str(Path(orvel.__file__).resolve().parents[1])
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=cwd,
                          env=environment, capture_output=True, text=True, timeout=60)
