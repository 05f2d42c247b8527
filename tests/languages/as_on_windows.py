"""Runs docs/languages.md's ctypes example as on Windows, against the host
library: os.name is "nt", so the example takes its Windows branch, and
ctypes.WinDLL, which ctypes has only on Windows, loads the file the example
names (orvel.dll beside it, a link to liborvel.so) as CDLL does. That is what
WinDLL is on x64 Windows, and x86-64 Linux likewise has one calling
convention. Loading orvel.dll through CDLL is refused: on 32-bit Windows that
is the wrong convention, and ctypes there no longer reports it.
    as_on_windows.py example.py"""
import ctypes
import os
import runpy
import sys

_load = ctypes.CDLL


def _is_orvel_dll(name):
    return os.path.basename(str(name)).lower() == "orvel.dll"


class _WinDLL(_load):
    def __init__(self, name, *args, **kwargs):
        # ctypes itself asks os.name how to load: the host's way.
        os.name = "posix"
        try:
            super().__init__(name, *args, **kwargs)
        finally:
            os.name = "nt"


class _CDLL(_WinDLL):
    def __init__(self, name, *args, **kwargs):
        if _is_orvel_dll(name):
            sys.exit("orvel.dll loaded through CDLL (cdecl): on 32-bit Windows it needs WinDLL (stdcall)")
        super().__init__(name, *args, **kwargs)


ctypes.WinDLL = _WinDLL
ctypes.CDLL = _CDLL
os.name = "nt"
runpy.run_path(sys.argv[1], run_name="__main__")
