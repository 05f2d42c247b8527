"""What the package's tests share: a board placed on a fresh simulated board,
its driver traffic, and a way to run code in a process of its own."""
import os
import subprocess
import sys
import textwrap
import unittest
from pathlib import Path

import orvel
from orvel import sim

PACKAGE_ROOT = Path(__file__).resolve().parents[1]   # holds the orvel package
SOURCE_ROOT = PACKAGE_ROOT.parent


class BoardCase(unittest.TestCase):
    """A board placed at `base` and reset, on a simulated board at power-up."""

    index = 0
    base = 0x300

    def setUp(self):
        self.board = orvel.Board(self.index)
        self.board.place(self.base)
        self.board.reset()
        sim.clear_boards()
        # Each board opened its own driver handle at load, board 0 first.
        self.h = f"h{self.index + 1}"

    def port(self, offset):
        return f"0x{self.base + offset:X}"

    def write(self, offset, byte):
        return f"W {self.h} {self.port(offset)} 0x{byte:02X}"

    def read(self, offset, byte):
        return f"R {self.h} {self.port(offset)} -> 0x{byte:02X}"

    def assertTraffic(self, expected, action):
        """`action()` makes exactly the driver calls `expected`, in order."""
        with sim.traffic() as lines:
            result = action()
        self.assertEqual(lines, expected)
        return result


def run_python(code, **env):
    """Runs `code` in a fresh Python process (a fresh library and driver)."""
    environment = dict(os.environ, **env)
    environment["PYTHONDONTWRITEBYTECODE"] = "1"
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=PACKAGE_ROOT,
                          env=environment, capture_output=True, text=True, timeout=60)
