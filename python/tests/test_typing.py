"""The package's types: mypy --strict on the package as installed (it is
typed, py.typed) and on the documented examples, as a user's code."""
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import orvel

from .support import SOURCE_ROOT, python_blocks

PACKAGE = Path(orvel.__file__).resolve().parent
DOCUMENTS = [SOURCE_ROOT / "README.md", SOURCE_ROOT / "docs/python.md",
             SOURCE_ROOT / "docs/simulated-board.md", SOURCE_ROOT / "python/README.md"]
SCRIPTS = [SOURCE_ROOT / "examples/python/relays.py"]


def test_mypy_strict_passes_on_the_package_and_the_documented_examples(tmp_path: Path) -> None:
    pytest.importorskip("mypy")
    examples = tmp_path / "examples"
    examples.mkdir()
    (examples / "__init__.py").write_text("")
    for document in DOCUMENTS:
        name = re.sub(r"\W", "_", str(document.relative_to(SOURCE_ROOT))).lower()
        (examples / f"{name}.py").write_text("\n".join(python_blocks(document)))
    for script in SCRIPTS:
        (examples / f"example_{script.stem}.py").write_text(script.read_text())
    # An installed package is found as installed (it is typed: py.typed); the
    # source tree's through the search path.
    search = [str(tmp_path)] + ([] if "site-packages" in PACKAGE.parts else [str(PACKAGE.parent)])
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
         "-p", "orvel", "-p", "examples"],
        env=dict(os.environ, MYPYPATH=os.pathsep.join(search)), cwd=tmp_path,
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    checked = re.search(r"no issues found in (\d+) source files", done.stdout)
    modules = len(list(PACKAGE.glob("*.py"))) + len(list(examples.glob("*.py")))
    assert checked and int(checked.group(1)) >= modules, done.stdout
