# clang and lld-link for 64-bit Windows with the MSVC ABI: the toolchain
# family that links lib/x64/orvel.lib. As for 32 bits (clang-msvc-i686.cmake),
# no MSVC runtime or Windows SDK here: programs bring their own entry point.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "No runtime, no Windows SDK libraries")
set(ORVEL_NO_MSVC_RUNTIME ON)
find_program(ORVEL_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)
