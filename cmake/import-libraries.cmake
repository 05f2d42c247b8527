# The two import libraries of a DLL made from its .def, placed where the DLL's
# callers link them:
# - lib<name>.a for MinGW, by dlltool; the linker's own would carry the plain
#   names, while callers' compilers ask for the decorated ones
#   (BoardReset@4), bound here to the plain export names (--kill-at);
# - <name>.lib for the MSVC toolchain family (MSVC, clang-cl, clang with
#   lld-link), by llvm-dlltool, binding the same decorated symbols
#   (_SetBaseAdrs@8) to the same plain names (-k).
#   orvel_import_libraries(TARGET t DEF file.def MINGW path MSVC path)
# For x64 DLLs (names carry no decoration there) the machine follows the
# toolchain's pointer size.
# MINGW is usually the target's linker file, which the linker wrote first.
# The DLL's name comes from the .def's LIBRARY line.
find_program(ORVEL_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)
function(orvel_import_libraries)
  cmake_parse_arguments(arg "" "TARGET;DEF;MINGW;MSVC" "" ${ARGN})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(machine i386:x86-64)
  else()
    set(machine i386)
  endif()
  add_custom_command(TARGET ${arg_TARGET} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --def ${arg_DEF} --output-lib ${arg_MINGW}
    COMMAND ${ORVEL_LLVM_DLLTOOL} -m ${machine} -k -d ${arg_DEF} -l ${arg_MSVC}
    BYPRODUCTS ${arg_MSVC}
    COMMENT "Import libraries of ${arg_TARGET}: MinGW and MSVC style")
endfunction()
