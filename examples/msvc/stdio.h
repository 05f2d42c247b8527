/* The one declaration of <stdio.h> that demo.c uses, for building it with
 * clang and lld-link (the MSVC toolchain family) on a machine without the
 * MSVC runtime's headers; the function comes from msvcrt.dll. */
#pragma once

int __cdecl printf(const char* format, ...);
