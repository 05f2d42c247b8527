# The demo built a second time with the MSVC toolchain family (clang for
# i686-pc-windows-msvc, lld-link) and linked through orvel.lib, as an MSVC
# application links orvel.dll: build/win32/msvc/orvel_demo.exe, with
# orvel.dll beside it. This machine has no MSVC runtime or Windows SDK, so the
# program brings its own entry point, and the few declarations and import
# libraries of the system DLLs it uses are made here (examples/msvc/).
# Only the tests run it: without clang and lld-link it is left out.
find_program(ORVEL_CLANG NAMES clang)
find_program(ORVEL_LLD_LINK NAMES lld-link)
if(NOT ORVEL_CLANG OR NOT ORVEL_LLD_LINK)
  message(STATUS "clang or lld-link not found: the demo is not built through orvel.lib (scripts/install-deps)")
  return()
endif()
set(msvc_dir ${PROJECT_BINARY_DIR}/msvc)
set(msvc_src ${PROJECT_SOURCE_DIR}/examples/msvc)
set(msvc_cflags --target=i686-pc-windows-msvc -ffreestanding -O2 -Wall -Werror
    -isystem ${msvc_src} -I${PROJECT_SOURCE_DIR}/include)
add_custom_command(
  OUTPUT ${msvc_dir}/orvel_demo.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${msvc_dir}
  COMMAND ${ORVEL_LLVM_DLLTOOL} -m i386 -d ${msvc_src}/msvcrt.def -l ${msvc_dir}/msvcrt.lib
  COMMAND ${ORVEL_LLVM_DLLTOOL} -m i386 -k -d ${msvc_src}/kernel32.def -l ${msvc_dir}/kernel32.lib
  COMMAND ${ORVEL_CLANG} ${msvc_cflags} -c ${PROJECT_SOURCE_DIR}/examples/demo.c -o ${msvc_dir}/demo.obj
  COMMAND ${ORVEL_CLANG} ${msvc_cflags} -c ${msvc_src}/entry.c -o ${msvc_dir}/entry.obj
  COMMAND ${ORVEL_LLD_LINK} /nologo /nodefaultlib /subsystem:console /entry:orvel_demo_entry
          /out:${msvc_dir}/orvel_demo.exe ${msvc_dir}/demo.obj ${msvc_dir}/entry.obj
          ${PROJECT_BINARY_DIR}/orvel.lib ${msvc_dir}/msvcrt.lib ${msvc_dir}/kernel32.lib
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:orvel> ${msvc_dir}/
  DEPENDS ${PROJECT_SOURCE_DIR}/examples/demo.c ${msvc_src}/entry.c ${msvc_src}/stdio.h ${msvc_src}/windows.h
          ${msvc_src}/msvcrt.def ${msvc_src}/kernel32.def
          ${PROJECT_SOURCE_DIR}/include/orvel.h orvel
  COMMENT "orvel_demo.exe linked through orvel.lib (clang, lld-link)")
add_custom_target(orvel_demo_msvc ALL DEPENDS ${msvc_dir}/orvel_demo.exe)
