"""Makes the orvel wheel for one platform, carrying the library files given.

    python3 make_wheel.py --platform linux_x86_64 --stage DIR --out DIR \
        --lib liborvel.so --lib liborvel_simdriver.so
    python3 make_wheel.py --platform win32 --stage DIR --out DIR \
        --lib orvel.dll --sim-lib sim/orvel.dll --sim-lib sim/orvel_simdriver.dll
    python3 make_wheel.py --platform win_amd64 --stage DIR --out DIR \
        --lib x64/orvel.dll --x86-lib orvel-bridge.exe --x86-lib orvel.dll \
        --sim-lib x64/sim/orvel.dll ... --sim-x86-lib sim/orvel-bridge.exe ...

The package is copied to the stage folder (beside the header its version
comes from, and the project's LICENSE), the libraries into its orvel/_lib/,
each option's into its own folder there (CARRIED), and the wheel is built
there with the standard tools, offline (python3 -m build --no-isolation): the
source tree is left as it was. Prints the wheel's path.
"""
import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Mapping, Sequence

PACKAGE_DIR = Path(__file__).resolve().parent
SOURCE_ROOT = PACKAGE_DIR.parent
PACKAGE_FILES = ["pyproject.toml", "setup.py", "README.md"]

# Option: (folder under orvel/_lib/, what goes there). On Windows, sim/ holds
# the simulated board; the x64 orvel.dll finds its 32-bit helper, and the
# 32-bit orvel.dll the helper loads, in the x86/ folder beside it.
CARRIED = {
    "lib": ("", "a library file to carry"),
    "sim-lib": ("sim", "a file of the simulated library (Windows)"),
    "x86-lib": ("x86", "a 32-bit file that the x64 orvel.dll reaches (64-bit Windows)"),
    "sim-x86-lib": ("sim/x86", "a 32-bit file that the simulated x64 orvel.dll reaches"),
}


def stage(target: Path, carried: Mapping[str, Sequence[str]]) -> Path:
    """The package copied into `target` with its libraries, `carried` naming
    the files for each folder under orvel/_lib/; the copy's python/ folder."""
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
    for folder, files in carried.items():
        for file in files:
            place = package / "orvel" / "_lib" / folder
            place.mkdir(parents=True, exist_ok=True)
            # The file itself, not a link to it: a wheel holds no links.
            shutil.copyfile(file, place / Path(file).name)
    return package


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--platform", required=True, help="the wheel's platform tag")
    parser.add_argument("--stage", required=True, type=Path, help="a folder to build in")
    parser.add_argument("--out", required=True, type=Path, help="where the wheel goes")
    for option, (folder, what) in CARRIED.items():
        parser.add_argument(f"--{option}", action="append", default=[], dest=option,
                            help=f"{what}, carried in orvel/_lib/{folder}")
    args = vars(parser.parse_args())
    package = stage(args["stage"], {folder: args[option]
                                    for option, (folder, _) in CARRIED.items()})
    out, platform = args["out"], args["platform"]
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob(f"orvel-*-{platform}.whl"):
        old.unlink()
    environment = dict(os.environ, ORVEL_WHEEL_PLATFORM=platform,
                       PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run(
        [sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(out),
         str(package)], env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout)
        return done.returncode
    wheels = list(out.glob(f"orvel-*-{platform}.whl"))
    if len(wheels) != 1:
        sys.stderr.write(done.stdout + f"\nexpected one {platform} wheel, found {wheels}\n")
        return 1
    print(wheels[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
