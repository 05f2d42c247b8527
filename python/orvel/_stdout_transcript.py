"""For a simulated driver that keeps no readable transcript: its trace lines,
caught on standard output (file descriptor 1) while a block runs."""
from __future__ import annotations

import contextlib
import os
import sys
import tempfile
from typing import Any, Iterator, List

_PREFIX = "  driver: "


@contextlib.contextmanager
def caught(sim: Any, tracing: bool) -> Iterator[List[str]]:
    lines: List[str] = []
    sys.stdout.flush()
    saved = os.dup(1)
    try:
        with tempfile.TemporaryFile() as file:
            os.dup2(file.fileno(), 1)
            sim.orvel_sim_trace_set(1)
            try:
                yield lines
            finally:
                sim.orvel_sim_trace_set(int(tracing))
                sys.stdout.flush()
                os.dup2(saved, 1)
                file.seek(0)
                others = []
                for line in file.read().decode(errors="replace").splitlines():
                    if line.startswith(_PREFIX):
                        lines.append(line[len(_PREFIX):])
                    else:
                        others.append(line + "\n")
                sys.stdout.write("".join(others))
    finally:
        os.close(saved)
