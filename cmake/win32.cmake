# The win32 build: orvel.dll, its import libraries, the demo for Windows, the
# damaged DLLs the tests use, and the install rules. Included by the top
# CMakeLists.txt after the library's targets exist.
# A lean orvel.dll:
# - the library throws nothing and asks no object its type: no exception
#   or type-information machinery, no unwind tables;
# - each function in its own section, so the linker drops whatever no
#   export reaches;
# - Win32 promises a 4-byte aligned stack and nothing here needs more;
#   arguments are pushed, not stored (no frame is large enough to need
#   stack probes);
# - optimised across files at link time (INTERPROCEDURAL_OPTIMIZATION
#   below), so a short board operation lands in its export; the port
#   access stays a virtual call (-fno-devirtualize), as the board model
#   has it.
set(ORVEL_DLL_COMPILE_OPTIONS -O2 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -ffunction-sections -mpreferred-stack-boundary=2 -mno-accumulate-outgoing-args -mno-stack-arg-probe
    -fno-devirtualize -g)
foreach(t orvel_board orvel_windrvr orvel_api)
  target_compile_options(${t} PRIVATE ${ORVEL_DLL_COMPILE_OPTIONS})
  set_target_properties(${t} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
endforeach()

# orvel.dll, numbered by the export list, needing only system DLLs. It
# ships stripped, its symbols in orvel.dll.debug beside it.
include(${CMAKE_CURRENT_LIST_DIR}/symbols-beside.cmake)
function(orvel_windows_dll target)
  target_compile_options(${target} PRIVATE ${ORVEL_DLL_COMPILE_OPTIONS})
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  target_sources(${target} PRIVATE ${ORVEL_EXPORT_DEF} ${PROJECT_SOURCE_DIR}/api/orvel.rc)
  add_dependencies(${target} orvel_export_linker_lists)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)   # orvel.rc: the version
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME orvel)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--gc-sections -Wl,--kill-at)
  orvel_symbols_beside(${target})
endfunction()

orvel_windows_dll(orvel)
set_target_properties(orvel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
                                       ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/import-libraries.cmake)
orvel_import_libraries(TARGET orvel DEF ${ORVEL_EXPORT_DEF}
  MINGW $<TARGET_LINKER_FILE:orvel> MSVC ${PROJECT_BINARY_DIR}/orvel.lib)

# The helper that serves 64-bit programs' x64 orvel.dll from this one.
add_subdirectory(bridge)

# Linking the demo for Windows proves the header and the import library agree.
add_subdirectory(examples)
add_subdirectory(tools)
# The simulated board for Windows programs: build/win32/sim/.
add_subdirectory(simdriver)
include(${CMAKE_CURRENT_LIST_DIR}/msvc-demo.cmake)

# Deliberately damaged builds that the DLL tests must reject.
option(ORVEL_MUTANTS "Build the damaged DLLs the tests use to prove they catch faults" ON)
if(ORVEL_MUTANTS)
  add_subdirectory(tests/dll/mutants)
endif()

# The programs run under Wine by scripts/run-wine-tests.
add_subdirectory(tests/wine)

include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)
