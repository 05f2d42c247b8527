/* The few declarations of <windows.h> that demo.c uses, for building it with
 * clang and lld-link on a machine without the Windows SDK; the functions come
 * from KERNEL32.dll through the import library made from kernel32.def. */
#pragma once

typedef struct HINSTANCE__* HMODULE;
typedef int(__stdcall* FARPROC)(void);

__declspec(dllimport) HMODULE __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) FARPROC __stdcall GetProcAddress(HMODULE module, const char* name);
