/* The few Windows calls of docs/languages.md's run-time loading example, on
 * the host, so that the example runs unchanged against liborvel.so:
 * LoadLibraryA looks for the DLL in the program's own folder, the first place
 * Windows looks (and here the only one), and GetProcAddress looks a name up
 * as Windows does, returning NULL for one the library lacks. */
#ifndef ORVEL_TEST_HOST_WINDOWS_H
#define ORVEL_TEST_HOST_WINDOWS_H

#include <dlfcn.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

typedef void* HMODULE;
typedef const char* LPCSTR;
typedef unsigned long DWORD;
typedef void (*FARPROC)(void);

#define ERROR_MOD_NOT_FOUND 126UL

static DWORD orvel_test_last_error;

static inline HMODULE LoadLibraryA(LPCSTR name) {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  HMODULE module = NULL;
  if (length > 0) {
    path[length] = '\0';
    char* slash = strrchr(path, '/');
    if (slash && (size_t)(slash + 1 - path) + strlen(name) < sizeof path) {
      strcpy(slash + 1, name);
      module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    }
  }
  if (!module) orvel_test_last_error = ERROR_MOD_NOT_FOUND;
  return module;
}

static inline FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  void* symbol = dlsym(module, name);
  FARPROC function;
  memcpy(&function, &symbol, sizeof function);
  return function;
}

static inline int FreeLibrary(HMODULE module) { return dlclose(module) == 0; }

static inline DWORD GetLastError(void) { return orvel_test_last_error; }

#endif
