# The x64 orvel.dll: a PE32+ image for x86-64, exporting exactly the export
# list's nineteen names at their ordinals, with a version resource that says
# it is the library for 64-bit programs.
#   cmake -DDLL=orvel.dll -DREADOBJ=llvm-readobj -DEXPORT_LIST=api/export_list.h -DCOMPILER=cc
#         -DSCRATCH=dir -P check_x64_dll.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/list-rows.cmake)
execute_process(COMMAND ${READOBJ} --file-headers --coff-exports ${DLL}
  OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READOBJ} cannot read ${DLL}")
endif()
if(NOT dump MATCHES "Machine: IMAGE_FILE_MACHINE_AMD64" OR NOT dump MATCHES "Magic: 0x20B")
  message(FATAL_ERROR "${DLL} is not a PE32+ x86-64 image")
endif()

file(MAKE_DIRECTORY ${SCRATCH})
orvel_list_rows(entries HEADER ${EXPORT_LIST} MACRO ORVEL_EXPORT_LIST COMPILER ${COMPILER} SCRATCH ${SCRATCH})
set(expected "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "^([0-9]+), ([A-Za-z_][A-Za-z0-9_]*)," _ "${entry}")
  string(APPEND expected "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
endforeach()
string(REGEX MATCHALL "Ordinal: [0-9]+\n *Name: [A-Za-z_@0-9]*" found "${dump}")
set(actual "")
foreach(entry IN LISTS found)
  string(REGEX MATCH "Ordinal: ([0-9]+)\n *Name: ([A-Za-z_@0-9]*)" _ "${entry}")
  string(APPEND actual "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
endforeach()
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports\n${actual}instead of\n${expected}")
endif()
list(LENGTH entries count)

file(STRINGS ${DLL} words ENCODING UTF-16LE REGEX "64-bit programs")
if(NOT words)
  message(FATAL_ERROR "${DLL}: its version resource does not say it is for 64-bit programs")
endif()
message(STATUS "${DLL}: PE32+ x86-64, ${count} exports at their ordinals; \"${words}\"")
