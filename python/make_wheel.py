"""Makes the orvel wheel for one platform, carrying the library files given.

    python3 make_wheel.py --platform linux_x86_64 --stage DIR --out DIR \
        --lib liborvel.so --lib liborvel_simdriver.so
    python3 make_wheel.py --platform win32 --stage DIR --out DIR \
        --lib orvel.dll --sim-lib sim/orvel.dll --sim-lib sim/orvel_simdriver.dll

The package is copied to the stage folder (beside the header its version
comes from, and the project's LICENSE), the libraries into its orvel/_lib/
(--sim-lib: orvel/_lib/sim/, the simulated board on Windows), and the wheel
is built there with the standard tools, offline (python3 -m build
--no-isolation): the source tree is left as it was. Prints the wheel's path.
"""
import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

PACKAGE_DIR = Path(__file__).resolve().parent
SOURCE_ROOT = PACKAGE_DIR.parent
PACKAGE_FILES = ["pyproject.toml", "setup.py", "README.md"]


def stage(target: Path, libraries: list, simulated: list) -> Path:
    """The package copied into `target` with its libraries; the copy's python/ folder."""
    if target.exists():
        shutil.rmtree(target)
    package = target / "python"
    shutil.copytree(PACKAGE_DIR / "orvel", package / "orvel",
                    ignore=shutil.ignore_patterns("__pycache__", "_lib"))
    for name in PACKAGE_FILES:
        shutil.copy2(PACKAGE_DIR / name, package / name)
    if (SOURCE_ROOT / "LICENSE").is_file():
        shutil.copy2(SOURCE_ROOT / "LICENSE", package / "LICENSE")
    (target / "include").mkdir()
    shutil.copy2(SOURCE_ROOT / "include" / "orvel.h", target / "include" / "orvel.h")
    for folder, files in ((package / "orvel" / "_lib", libraries),
                          (package / "orvel" / "_lib" / "sim", simulated)):
        for file in files:
            folder.mkdir(parents=True, exist_ok=True)
            # The file itself, not a link to it: a wheel holds no links.
            shutil.copyfile(file, folder / Path(file).name)
    return package


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--platform", required=True, help="the wheel's platform tag")
    parser.add_argument("--stage", required=True, type=Path, help="a folder to build in")
    parser.add_argument("--out", required=True, type=Path, help="where the wheel goes")
    parser.add_argument("--lib", action="append", default=[], help="a library file to carry")
    parser.add_argument("--sim-lib", action="append", default=[],
                        help="a file of the simulated library (Windows), carried in _lib/sim/")
    args = parser.parse_args()
    package = stage(args.stage, args.lib, args.sim_lib)
    args.out.mkdir(parents=True, exist_ok=True)
    for old in args.out.glob(f"orvel-*-{args.platform}.whl"):
        old.unlink()
    environment = dict(os.environ, ORVEL_WHEEL_PLATFORM=args.platform,
                       PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run(
        [sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(args.out),
         str(package)], env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout)
        return done.returncode
    wheels = list(args.out.glob(f"orvel-*-{args.platform}.whl"))
    if len(wheels) != 1:
        sys.stderr.write(done.stdout + f"\nexpected one {args.platform} wheel, found {wheels}\n")
        return 1
    print(wheels[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
