# clang and lld-link for 32-bit Windows with the MSVC ABI: the toolchain
# family that links orvel.lib. This machine has neither the MSVC runtime nor
# the Windows SDK, so programs built with it link no default library and
# bring their own entry point (ORVEL_NO_MSVC_RUNTIME, see consumer/).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
# Check the compiler by building a library: a test program could not link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "No runtime, no Windows SDK libraries")
set(ORVEL_NO_MSVC_RUNTIME ON)
find_program(ORVEL_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)
