"""Builds the package, with the version of include/orvel.h and, in a wheel
made by make_wheel.py, the library it put in orvel/_lib/.

A wheel that carries the library is for that library's platform (the tag
ORVEL_WHEEL_PLATFORM names, else this machine's) and for any Python 3: the
package itself is pure Python over ctypes. Without a library it is a pure
wheel that loads the one ORVEL_LIBRARY names.
"""
import os
import runpy
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:   # setuptools before 70 leaves it to the wheel package
    from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
VERSION = runpy.run_path(str(HERE / "orvel" / "_version.py"))["__version__"]
BUNDLED = HERE / "orvel" / "_lib"
CARRIES_LIBRARY = BUNDLED.is_dir() and any(p.is_file() for p in BUNDLED.rglob("*"))


class BuildPy(build_py):
    """The built package has no header beside it: its version is written out."""

    def run(self):
        super().run()
        target = Path(self.build_lib) / "orvel" / "_version.py"
        target.write_text('"""The package\'s version, written out from include/orvel.h '
                          f'when it was built."""\n__version__ = {VERSION!r}\n')


class LibraryDistribution(Distribution):
    """Carrying a library, the package installs as a platform's (platlib), as
    packages with compiled parts do."""

    def has_ext_modules(self):
        return CARRIES_LIBRARY


class PlatformWheel(bdist_wheel):
    def finalize_options(self):
        if CARRIES_LIBRARY and os.environ.get("ORVEL_WHEEL_PLATFORM"):
            self.plat_name = os.environ["ORVEL_WHEEL_PLATFORM"]
        super().finalize_options()

    def get_tag(self):
        python, abi, platform = super().get_tag()
        return ("py3", "none", platform) if CARRIES_LIBRARY else (python, abi, platform)


setup(version=VERSION, distclass=LibraryDistribution, cmdclass={"build_py": BuildPy, "bdist_wheel": PlatformWheel})
