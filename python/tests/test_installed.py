"""The package as its users get it: the wheels and what they carry, the
README's example run as written in a fresh environment from another folder,
the source installed offline, and the versions."""
import os
import re
import subprocess
import sys
import zipfile
from pathlib import Path
from typing import Optional

import pytest

import orvel
from orvel import _library, _library_version

from .make_venv import install
from .support import HEADER, SOURCE_ROOT, python_blocks

PACKAGE = Path(orvel.__file__).resolve().parent
HEADER_VERSION = re.search(r'ORVEL_VERSION_STRING "([^"]+)"', HEADER.read_text()).group(1)


def wheel(variable: str, folder: Path, platform: str) -> Optional[Path]:
    """The wheel ctest names in `variable`, else the one the build left in `folder`."""
    if os.environ.get(variable):
        return Path(os.environ[variable])
    found = sorted(folder.glob(f"orvel-*-py3-none-{platform}.whl"))
    return found[-1] if found else None


HOST_WHEEL = wheel("ORVEL_TEST_WHEEL", SOURCE_ROOT / "build/host/python/dist", "linux_x86_64")
WIN32_DIST = Path(os.environ.get("ORVEL_TEST_WIN32_WHEEL_DIR",
                                 SOURCE_ROOT / "build/win32/python/dist"))
WIN32_WHEEL = wheel("", WIN32_DIST, "win32")
WIN64_DIST = Path(os.environ.get("ORVEL_TEST_WIN64_WHEEL_DIR",
                                 SOURCE_ROOT / "build/win64/python/dist"))
WIN64_WHEEL = wheel("", WIN64_DIST, "win_amd64")
needs_host_wheel = pytest.mark.skipif(HOST_WHEEL is None or not HOST_WHEEL.is_file(),
                                      reason="no host wheel built (build/host/python/dist)")


@pytest.mark.skipif(not os.environ.get("ORVEL_TEST_WHEEL"), reason="not run on the wheel")
def test_the_package_and_library_under_test_are_the_wheels() -> None:
    assert PACKAGE.is_relative_to(Path(sys.prefix).resolve())
    assert Path(orvel.library_path()).resolve() == PACKAGE / "_lib" / "liborvel.so"


def test_the_versions_are_the_headers() -> None:
    assert orvel.__version__ == HEADER_VERSION
    assert orvel.library_version() == HEADER_VERSION


def wheel_files(path: Path) -> "dict[str, bytes]":
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def wheel_tag(files: "dict[str, bytes]") -> str:
    info = next(data for name, data in files.items() if name.endswith(".dist-info/WHEEL"))
    return re.search(r"^Tag: (.*)$", info.decode(), re.MULTILINE).group(1)


def open_wheel(path: Path, tag: str) -> "tuple[dict[str, bytes], list[str]]":
    """The files of the wheel at `path`, checked to hold the package with its
    version under the tag `tag`, and the names of the libraries it carries."""
    files = wheel_files(path)
    assert wheel_tag(files) == tag
    for name in ["__init__.py", "board.py", "sim.py", "errors.py", "py.typed"]:
        assert f"orvel/{name}" in files
    assert files["orvel/_version.py"].decode().endswith(f"__version__ = '{HEADER_VERSION}'\n")
    metadata = next(d for n, d in files.items() if n.endswith(".dist-info/METADATA")).decode()
    assert f"\nVersion: {HEADER_VERSION}\n" in metadata
    if (SOURCE_ROOT / "LICENSE").is_file():
        licence = next(d for n, d in files.items() if n.endswith(".dist-info/LICENSE"))
        assert licence == (SOURCE_ROOT / "LICENSE").read_bytes()
    return files, sorted(n for n in files if n.startswith("orvel/_lib/"))


@needs_host_wheel
def test_the_host_wheel_carries_the_library_and_its_driver() -> None:
    assert HOST_WHEEL is not None
    files, libraries = open_wheel(HOST_WHEEL, "py3-none-linux_x86_64")
    assert libraries == ["orvel/_lib/liborvel.so", "orvel/_lib/liborvel_simdriver.so"]
    # Installed, not built: no path of the build machine inside.
    for name in libraries:
        assert str(SOURCE_ROOT).encode() not in files[name]


@pytest.mark.skipif(WIN32_WHEEL is None, reason="no win32 wheel built (build/win32/python/dist)")
def test_the_win32_wheel_carries_orvel_dll_and_the_simulation_beside_it() -> None:
    assert WIN32_WHEEL is not None
    files, libraries = open_wheel(WIN32_WHEEL, "py3-none-win32")
    expected = ["orvel/_lib/orvel.dll"]
    if (WIN32_DIST.parents[1] / "sim" / "orvel.dll").is_file():
        expected += ["orvel/_lib/sim/orvel.dll", "orvel/_lib/sim/orvel_simdriver.dll"]
    assert libraries == sorted(expected)
    for name in libraries:
        assert _library.pe_bits(files[name]) == 32, name
    shipped = WIN32_DIST.parents[1] / "orvel.dll"
    if shipped.is_file():
        assert files["orvel/_lib/orvel.dll"] == shipped.read_bytes()


# What the win_amd64 wheel carries, and each file's pointer size: the x64
# DLLs a 64-bit Python loads, and in x86/ beside each the 32-bit helper they
# start and the 32-bit library it loads.
WIN64_WHEEL_FILES = {
    "orvel/_lib/orvel.dll": 64,
    "orvel/_lib/x86/orvel-bridge.exe": 32,
    "orvel/_lib/x86/orvel.dll": 32,
    "orvel/_lib/sim/orvel.dll": 64,
    "orvel/_lib/sim/orvel_simdriver.dll": 64,
    "orvel/_lib/sim/x86/orvel-bridge.exe": 32,
    "orvel/_lib/sim/x86/orvel.dll": 32,
    "orvel/_lib/sim/x86/orvel_simdriver.dll": 32,
}


@pytest.mark.skipif(WIN64_WHEEL is None,
                    reason="no win_amd64 wheel built (build/win64/python/dist: the win64 build, "
                           "after the win32 one)")
def test_the_win_amd64_wheel_carries_the_x64_dlls_and_their_32_bit_helpers_in_x86() -> None:
    assert WIN64_WHEEL is not None
    files, libraries = open_wheel(WIN64_WHEEL, "py3-none-win_amd64")
    assert libraries == sorted(WIN64_WHEEL_FILES)
    for name, bits in WIN64_WHEEL_FILES.items():
        assert _library.pe_bits(files[name]) == bits, name
    # Each orvel.dll of sim/ runs over the simulated driver beside it; the others drive WINDRVR.
    for name in WIN64_WHEEL_FILES:
        if name.endswith("orvel.dll"):
            assert (b"orvel_simdriver.dll" in files[name]) == ("/sim/" in name), name
    shipped = WIN64_DIST.parents[1] / "x64"
    for name in ["orvel.dll", "sim/orvel.dll", "sim/orvel_simdriver.dll"]:
        if (shipped / name).is_file():
            assert files[f"orvel/_lib/{name}"] == (shipped / name).read_bytes(), name


def test_the_dll_version_resource_reads_as_the_header_version() -> None:
    dll = SOURCE_ROOT / "build/win32/orvel.dll"
    if not dll.is_file():
        pytest.skip("orvel.dll not built")
    data = dll.read_bytes()
    fixed = data.index(b"\xbd\x04\xef\xfe")     # VS_FIXEDFILEINFO's signature
    assert _library_version.fixed_file_version(data[fixed:fixed + 52]) == HEADER_VERSION


@needs_host_wheel
def test_the_readme_example_runs_as_written_from_a_fresh_environment(tmp_path: Path) -> None:
    """pip install of the wheel into an environment that has nothing else,
    then the README's example, from /, with no variable set."""
    assert HOST_WHEEL is not None
    venv = tmp_path / "venv"
    install(venv, HOST_WHEEL)
    example = python_blocks(SOURCE_ROOT / "README.md")[-1]
    done = subprocess.run([str(venv / "bin" / "python"), "-c", example], cwd="/",
                          env={"PATH": f"{venv / 'bin'}:/usr/bin:/bin"},
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0] == "4660"


def test_the_source_installs_offline_without_a_library_and_loads_the_one_named(
        tmp_path: Path) -> None:
    """pip install --no-build-isolation of the package's source (a copy, the
    tree stays clean): a pure package that loads what ORVEL_LIBRARY names."""
    sys.path.insert(0, str(SOURCE_ROOT / "python"))
    try:
        from make_wheel import stage
    finally:
        sys.path.pop(0)
    source = stage(tmp_path / "source", {})
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages",
                    str(venv)], check=True)
    subprocess.run([sys.executable, "-m", "pip", "--python", str(venv / "bin" / "python"),
                    "install", "--quiet", "--no-index", "--no-build-isolation", str(source)],
                   check=True)
    library = orvel.library_path()
    code = "import orvel; print(orvel.__version__, orvel.library_version(), orvel.library_path())"
    done = subprocess.run([str(venv / "bin" / "python"), "-c", code], cwd="/",
                          env={"PATH": "/usr/bin:/bin", "ORVEL_LIBRARY": library},
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [HEADER_VERSION, HEADER_VERSION, library]
    unset = subprocess.run([str(venv / "bin" / "python"), "-c", code], cwd="/",
                           env={"PATH": "/usr/bin:/bin"}, capture_output=True, text=True,
                           timeout=60)
    assert "LibraryError: cannot find liborvel.so: set ORVEL_LIBRARY" in unset.stderr
