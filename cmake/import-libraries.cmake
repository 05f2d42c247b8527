# orvel.lib: the import library for the MSVC toolchain family (MSVC, clang-cl,
# clang with lld-link), made from the same export list as liborvel.dll.a and
# placed next to it. Like it, it gives callers the decorated symbols their
# compilers ask for (_SetBaseAdrs@8) and binds each to the plain name that
# orvel.dll exports (-k drops the @n from the imported name).
find_program(ORVEL_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)
add_custom_command(TARGET orvel POST_BUILD
  COMMAND ${ORVEL_LLVM_DLLTOOL} -m i386 -k -d ${PROJECT_SOURCE_DIR}/api/orvel.def
          -l ${PROJECT_BINARY_DIR}/orvel.lib
  BYPRODUCTS ${PROJECT_BINARY_DIR}/orvel.lib
  COMMENT "Import library orvel.lib (MSVC style)")
