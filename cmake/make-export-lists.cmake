# The linkers' lists of orvel's exports, written from api/export_list.h:
# - the .def (Windows): each name decorated with the bytes of arguments its
#   callee removes (standard call), at its ordinal; the linker's --kill-at
#   exports the plain name, while the import library keeps the decorated
#   symbol that C and C++ callers' compilers ask for; with PLAIN set, the
#   names undecorated (x64, where one calling convention decorates nothing);
# - the version script (ELF): the plain names global, everything else local.
# Run as: cmake -DHEADER=export_list.h -DCOMPILER=cc -DDEF=orvel.def [-DPLAIN=ON]
#         [-DMAP=orvel.map] -P make-export-lists.cmake
include(${CMAKE_CURRENT_LIST_DIR}/list-rows.cmake)
get_filename_component(out_dir ${DEF} DIRECTORY)
orvel_list_rows(rows HEADER ${HEADER} MACRO ORVEL_EXPORT_LIST COMPILER ${COMPILER} SCRATCH ${out_dir})

set(map_names "")
set(def "; Made by the build from api/export_list.h.\nLIBRARY orvel.dll\nEXPORTS\n")
set(expected_ordinal 1)
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^([0-9]+), ([A-Za-z_][A-Za-z0-9_]*), ([0-9]+), (true|false)$")
    message(FATAL_ERROR "ORVEL_EXPORT_LIST: cannot read the row \"${row}\"")
  endif()
  set(ordinal ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  math(EXPR bytes "4 * ${CMAKE_MATCH_3}")
  if(NOT ordinal EQUAL expected_ordinal)
    message(FATAL_ERROR "ORVEL_EXPORT_LIST: ${name} at ordinal ${ordinal}, expected ${expected_ordinal}")
  endif()
  math(EXPR expected_ordinal "${expected_ordinal} + 1")
  if(PLAIN)
    string(APPEND def "    ${name} @${ordinal}\n")
  else()
    string(APPEND def "    ${name}@${bytes} @${ordinal}\n")
  endif()
  string(APPEND map_names "    ${name};\n")
endforeach()

set(map "/* Made by the build from api/export_list.h: the exports and nothing else. */
{
  global:
${map_names}  local:
    *;
};
")

# Rewritten only when changed, so that nothing relinks for nothing.
file(CONFIGURE OUTPUT ${DEF} CONTENT "${def}")
if(MAP)
  file(CONFIGURE OUTPUT ${MAP} CONTENT "${map}")
endif()
