// The host library's version, in an ELF section of its own (.orvel.version)
// that a program reads from the file: the library exports the nineteen
// functions and nothing else. orvel.dll carries it as its version resource.
#include "orvel.h"

__attribute__((section(".orvel.version"), used))
static const char kOrvelVersion[] = ORVEL_VERSION_STRING;
