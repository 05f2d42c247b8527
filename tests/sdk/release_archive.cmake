# Packs the release archive of the win32 build and checks that it holds the
# installed tree, file for file, under one top-level folder named after the
# version, the licence among them.
# Run as: cmake -DCPACK=cpack -DBUILD_DIR=dir -DOUT_DIR=dir -DPREFIX=dir -DVERSION=x.y.z
#         -P release_archive.cmake
file(REMOVE_RECURSE ${OUT_DIR})
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT_DIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc})")
endif()
set(top orvel-${VERSION}-win32)
set(archive ${OUT_DIR}/${top}.zip)
if(NOT EXISTS ${archive})
  file(GLOB made ${OUT_DIR}/*.zip)
  message(FATAL_ERROR "no ${top}.zip; cpack made: ${made}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${archive} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list ${archive}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
set(packed)
foreach(entry IN LISTS entries)
  if(entry STREQUAL "" OR entry MATCHES "/$")
    continue()  # folders
  endif()
  if(NOT entry MATCHES "^${top}/(.+)$")
    message(FATAL_ERROR "${entry} is outside the folder ${top}/")
  endif()
  list(APPEND packed ${CMAKE_MATCH_1})
endforeach()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT packed)
list(SORT installed)
if(NOT packed STREQUAL installed)
  message(FATAL_ERROR "${archive}\nholds:     ${packed}\ninstalled: ${installed}")
endif()
# The licence travels with the library.
foreach(file share/doc/orvel/LICENSE)
  list(FIND packed ${file} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${archive} holds no ${file}")
  endif()
endforeach()
list(LENGTH packed count)
message(STATUS "${top}.zip: the installed tree, ${count} files")
