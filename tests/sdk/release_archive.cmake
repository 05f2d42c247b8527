# Packs the release of the win32 build and checks its two zips, each under
# one top-level folder named after the version:
# - orvel-<version>-win32.zip holds the installed tree, file for file, and
#   the release's own files RELEASE (README, wheels, MSI), and OPTIONAL ones
#   as far as they exist in the build (name=path in the build: the .NET
#   package); the licences and the third-party notice among them;
# - orvel-<version>-win32-debug.zip holds the symbols DEBUG, nothing else.
# Run as: cmake -DCPACK=cpack -DBUILD_DIR=dir -DOUT_DIR=dir -DPREFIX=dir -DVERSION=x.y.z
#         -DRELEASE=a,b,... -DOPTIONAL=name=path,... -DDEBUG=a,b,... -P release_archive.cmake
foreach(list RELEASE OPTIONAL DEBUG)
  string(REPLACE "," ";" ${list} "${${list}}")
endforeach()
file(REMOVE_RECURSE ${OUT_DIR})
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT_DIR}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc})")
endif()
set(top orvel-${VERSION}-win32)

# The files of OUT_DIR/<name>.zip, relative to its top-level folder, into
# the variable <name>.
function(packed_files name)
  set(archive ${OUT_DIR}/${name}.zip)
  if(NOT EXISTS ${archive})
    file(GLOB made ${OUT_DIR}/*.zip)
    message(FATAL_ERROR "no ${name}.zip; cpack made: ${made}")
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
      message(FATAL_ERROR "${entry} in ${name}.zip is outside the folder ${top}/")
    endif()
    list(APPEND packed ${CMAKE_MATCH_1})
  endforeach()
  list(SORT packed)
  set(${name} ${packed} PARENT_SCOPE)
endfunction()

function(expect_same name packed expected)
  list(SORT expected)
  if(NOT packed STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${packed})
    set(unexpected ${packed})
    list(REMOVE_ITEM unexpected ${expected})
    message(FATAL_ERROR "${name}.zip\nmissing:    ${missing}\nunexpected: ${unexpected}")
  endif()
  list(LENGTH packed count)
  message(STATUS "${name}.zip: ${count} files")
endfunction()

file(GLOB_RECURSE expected LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(APPEND expected ${RELEASE})
foreach(optional IN LISTS OPTIONAL)
  string(REGEX MATCH "^([^=]+)=(.+)$" optional "${optional}")
  if(EXISTS ${CMAKE_MATCH_2})
    list(APPEND expected ${CMAKE_MATCH_1})
  else()
    message(STATUS "not in the build, so not expected: ${CMAKE_MATCH_1}")
  endif()
endforeach()
packed_files(${top})
expect_same(${top} "${${top}}" "${expected}")
packed_files(${top}-debug)
expect_same(${top}-debug "${${top}-debug}" "${DEBUG}")

# The licences travel with the library and the programs.
foreach(file share/doc/orvel/LICENSE share/doc/orvel/THIRD-PARTY.md share/doc/orvel/cli11/copyright
             share/doc/orvel/nlohmann-json/copyright share/doc/orvel/libmodbus/COPYING.LESSER)
  list(FIND ${top} ${file} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${top}.zip holds no ${file}")
  endif()
endforeach()
# What the notice and the licence texts say (the zip holds the installed files).
foreach(case "THIRD-PARTY.md:Debian source package `libmodbus` version `[^`]+`"
             "cli11/copyright:License: BSD-3-clause\n Redistribution and use in source and binary forms"
             "nlohmann-json/copyright:License: Expat\n Permission is hereby granted"
             "libmodbus/COPYING.LESSER:GNU LESSER GENERAL PUBLIC LICENSE\n *Version 2.1")
  string(FIND "${case}" ":" colon)
  string(SUBSTRING "${case}" 0 ${colon} file)
  math(EXPR colon "${colon} + 1")
  string(SUBSTRING "${case}" ${colon} -1 says)
  file(READ ${PREFIX}/share/doc/orvel/${file} text)
  if(NOT text MATCHES "${says}")
    message(FATAL_ERROR "share/doc/orvel/${file} does not say: ${says}")
  endif()
endforeach()
