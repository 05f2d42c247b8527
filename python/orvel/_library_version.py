"""The version of a library file: orvel.dll's version resource on Windows,
the host library's .orvel.version ELF section elsewhere (the host library
exports its nineteen functions and nothing else)."""
from __future__ import annotations

import ctypes
import struct
from pathlib import Path
from typing import Any, Union

VERSION_SECTION = ".orvel.version"


def elf_section(path: Union[str, Path], name: str) -> bytes:
    """The contents of the section `name` of the ELF file at `path`."""
    data = Path(path).read_bytes()
    if data[:4] != b"\x7fELF":
        raise ValueError(f"{path} is not an ELF file")
    wide, order = data[4] == 2, "<" if data[5] == 1 else ">"
    # Section headers: where, how large, how many; and which one names the others.
    if wide:
        shoff, = struct.unpack_from(order + "Q", data, 0x28)
        entsize, count, names = struct.unpack_from(order + "HHH", data, 0x3A)
        header = order + "IIQQQQIIQQ"
    else:
        shoff, = struct.unpack_from(order + "I", data, 0x20)
        entsize, count, names = struct.unpack_from(order + "HHH", data, 0x2E)
        header = order + "IIIIIIIIII"

    def section(i: int) -> tuple[int, int, int]:
        fields = struct.unpack_from(header, data, shoff + i * entsize)
        return fields[0], fields[4], fields[5]   # name offset, file offset, size

    _, table, _ = section(names)
    for i in range(count):
        name_at, offset, size = section(i)
        end = data.index(b"\0", table + name_at)
        if data[table + name_at:end].decode() == name:
            return data[offset:offset + size]
    raise ValueError(f"{path} has no section {name}")


def host_version(path: Union[str, Path]) -> str:
    """The version the host library carries in its .orvel.version section."""
    return elf_section(path, VERSION_SECTION).split(b"\0", 1)[0].decode()


def windows_version(path: Union[str, Path]) -> str:
    """major.minor.patch of a DLL's version resource (its fixed file version)."""
    version: Any = getattr(ctypes, "WinDLL")("version.dll")
    version.GetFileVersionInfoSizeW.argtypes = [ctypes.c_wchar_p, ctypes.c_void_p]
    version.GetFileVersionInfoSizeW.restype = ctypes.c_uint32
    version.GetFileVersionInfoW.argtypes = [ctypes.c_wchar_p, ctypes.c_uint32, ctypes.c_uint32,
                                            ctypes.c_void_p]
    version.GetFileVersionInfoW.restype = ctypes.c_int
    version.VerQueryValueW.argtypes = [ctypes.c_void_p, ctypes.c_wchar_p,
                                       ctypes.POINTER(ctypes.c_void_p),
                                       ctypes.POINTER(ctypes.c_uint32)]
    version.VerQueryValueW.restype = ctypes.c_int
    size = version.GetFileVersionInfoSizeW(str(path), None)
    if not size:
        raise OSError(f"{path} has no version resource")
    info = ctypes.create_string_buffer(size)
    if not version.GetFileVersionInfoW(str(path), 0, size, info):
        raise OSError(f"cannot read the version resource of {path}")
    fixed = ctypes.c_void_p()
    length = ctypes.c_uint32()
    if (not version.VerQueryValueW(info, "\\", ctypes.byref(fixed), ctypes.byref(length))
            or fixed.value is None):
        raise OSError(f"{path} has no fixed file version")
    return fixed_file_version(ctypes.string_at(fixed.value, length.value))


def fixed_file_version(fixed: bytes) -> str:
    """major.minor.patch from a VS_FIXEDFILEINFO (signature, struct version, then
    the file version as two 32-bit halves: major.minor, patch.build)."""
    signature, _, high, low = struct.unpack_from("<IIII", fixed)
    if signature != 0xFEEF04BD:
        raise ValueError("not a VS_FIXEDFILEINFO")
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}"
