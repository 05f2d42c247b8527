"""Makes a fresh virtual environment at VENV and installs the wheel WHEEL
into it, offline:  python3 make_venv.py VENV WHEEL

The environment sees the system's packages (the tests need pytest), but the
orvel it imports is the wheel's. It is made without a pip of its own (that
takes long) and this Python's pip installs into it.
"""
import shutil
import subprocess
import sys
from pathlib import Path


def main() -> int:
    venv, wheel = Path(sys.argv[1]), Path(sys.argv[2])
    if venv.exists():
        shutil.rmtree(venv)
    install(venv, wheel, "--system-site-packages")
    return 0


def install(venv: Path, wheel: Path, *options: str) -> None:
    """A fresh environment at `venv` with `wheel` installed, as pip installs it."""
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", *options, str(venv)],
                   check=True)
    subprocess.run([sys.executable, "-m", "pip", "--python", str(venv / "bin" / "python"),
                    "install", "--quiet", "--no-index", "--no-deps", str(wheel)], check=True)


if __name__ == "__main__":
    sys.exit(main())
