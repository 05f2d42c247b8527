# Build steps that write files from the X-macro lists (by the C preprocessor
# of this build's compiler, which runs on the build machine even when it
# compiles for Windows), and a target that makes them, for the targets that
# link or read them to depend on.
include_guard(GLOBAL)

#   orvel_export_linker_lists(TARGET t DEF orvel.def [MAP orvel.map] [PLAIN])
# The .def and the version script of the nineteen exports (api/export_list.h);
# PLAIN: the .def's names undecorated, for an x64 DLL.
function(orvel_export_linker_lists)
  cmake_parse_arguments(arg "PLAIN" "TARGET;DEF;MAP" "" ${ARGN})
  set(header ${PROJECT_SOURCE_DIR}/api/export_list.h)
  set(script ${PROJECT_SOURCE_DIR}/cmake/make-export-lists.cmake)
  add_custom_command(OUTPUT ${arg_DEF} ${arg_MAP}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DCOMPILER=${CMAKE_C_COMPILER}
            -DDEF=${arg_DEF} -DMAP=${arg_MAP} -DPLAIN=${arg_PLAIN} -P ${script}
    DEPENDS ${header} ${script} ${PROJECT_SOURCE_DIR}/cmake/list-rows.cmake
    COMMENT "The linkers' lists of the exports, from api/export_list.h"
    VERBATIM)
  add_custom_target(${arg_TARGET} DEPENDS ${arg_DEF} ${arg_MAP})
endfunction()

#   orvel_sim_control_lists(TARGET t [DEF file [EXPORTS name@bytes...] [PLAIN]] [LISTING file])
# orvel_simdriver.dll's .def (the control functions, then EXPORTS as given)
# and the plain listing, from simdriver/sim_control_list.h; PLAIN: the .def's
# names undecorated, for an x64 DLL.
function(orvel_sim_control_lists)
  cmake_parse_arguments(arg "PLAIN" "TARGET;DEF;LISTING" "EXPORTS" ${ARGN})
  set(header ${PROJECT_SOURCE_DIR}/simdriver/sim_control_list.h)
  set(script ${PROJECT_SOURCE_DIR}/cmake/make-sim-control-lists.cmake)
  list(JOIN arg_EXPORTS "," exports)
  add_custom_command(OUTPUT ${arg_DEF} ${arg_LISTING}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DCOMPILER=${CMAKE_C_COMPILER}
            -DDEF=${arg_DEF} -DEXPORTS=${exports} -DLISTING=${arg_LISTING} -DPLAIN=${arg_PLAIN}
            -P ${script}
    DEPENDS ${header} ${script} ${PROJECT_SOURCE_DIR}/cmake/list-rows.cmake
    COMMENT "The simulated driver's control functions, from simdriver/sim_control_list.h"
    VERBATIM)
  add_custom_target(${arg_TARGET} DEPENDS ${arg_DEF} ${arg_LISTING})
endfunction()
