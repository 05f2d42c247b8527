# The lists made from simdriver/sim_control_list.h, the simulated driver's
# control functions:
# - DEF: orvel_simdriver.dll's .def, each name decorated with the bytes of
#   arguments its callee removes (standard call, 32-bit Windows), followed by
#   the EXPORTS given as they are (comma-separated); with PLAIN set, every
#   name undecorated, the EXPORTS' included (x64 decorates nothing);
# - LISTING: one line per function, "name result argument...", C types
#   without spaces ("char*"), for the checks of other languages' prototypes.
# Run as: cmake -DHEADER=sim_control_list.h -DCOMPILER=cc [-DDEF=file -DEXPORTS=a,b -DPLAIN=ON]
#         [-DLISTING=file] -P make-sim-control-lists.cmake
include(${CMAKE_CURRENT_LIST_DIR}/list-rows.cmake)
set(outputs ${DEF} ${LISTING})
list(GET outputs 0 first_output)
get_filename_component(out_dir ${first_output} DIRECTORY)
orvel_list_rows(rows HEADER ${HEADER} MACRO ORVEL_SIM_CONTROL_LIST COMPILER ${COMPILER} SCRATCH ${out_dir})

# Stack bytes of each argument type a control function takes on 32-bit Windows.
set(bytes_of_uint32_t 4)
set(bytes_of_int32_t 4)
set(bytes_of_char* 4)

set(def "; Made by the build from simdriver/sim_control_list.h.\nLIBRARY orvel_simdriver.dll\nEXPORTS\n")
set(listing "")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^([A-Za-z_][A-Za-z0-9_]*), ([A-Za-z_][A-Za-z0-9_]*), \\(([^()]*)\\)$")
    message(FATAL_ERROR "ORVEL_SIM_CONTROL_LIST: cannot read the row \"${row}\"")
  endif()
  set(result ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  string(REPLACE " " "" arguments "${CMAKE_MATCH_3}")
  string(REPLACE "," ";" arguments "${arguments}")
  set(bytes 0)
  foreach(type IN LISTS arguments)
    if(NOT DEFINED bytes_of_${type})
      message(FATAL_ERROR "ORVEL_SIM_CONTROL_LIST: ${name} takes a ${type}; say here how many bytes it is")
    endif()
    math(EXPR bytes "${bytes} + ${bytes_of_${type}}")
  endforeach()
  if(PLAIN)
    string(APPEND def "    ${name}\n")
  else()
    string(APPEND def "    ${name}@${bytes}\n")
  endif()
  list(JOIN arguments " " shown)
  string(STRIP "${name} ${result} ${shown}" line)
  string(APPEND listing "${line}\n")
endforeach()

string(REPLACE "," ";" EXPORTS "${EXPORTS}")
foreach(export IN LISTS EXPORTS)
  if(PLAIN)
    string(REGEX REPLACE "@[0-9]+$" "" export "${export}")
  endif()
  string(APPEND def "    ${export}\n")
endforeach()

# Rewritten only when changed, so that nothing relinks for nothing.
if(DEF)
  file(CONFIGURE OUTPUT ${DEF} CONTENT "${def}")
endif()
if(LISTING)
  file(CONFIGURE OUTPUT ${LISTING} CONTENT "${listing}")
endif()
