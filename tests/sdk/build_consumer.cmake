# Configures and builds the separate project consumer/ against an installed
# prefix, with a toolchain if one is given, and runs the programs RUN names. With EXPECT_FAILURE, the configure step must fail with output matching
# that expression instead.
# Run as: cmake -DSOURCE_DIR=dir -DBINARY_DIR=dir -DPREFIX=dir -DGENERATOR=Ninja
#         [-DTOOLCHAIN=file] [-DWANTED_VERSION=x.y] [-DLINKS=regex] [-DSIM_LINKS=regex]
#         [-DRUN=program,...] [-DEXPECT_FAILURE=regex] -P build_consumer.cmake
# LINKS, SIM_LINKS: what the configure step must report orvel::orvel and
# orvel::sim link through.
file(REMOVE_RECURSE ${BINARY_DIR})
set(args -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX}
    -DCMAKE_BUILD_TYPE=Release)
if(TOOLCHAIN)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
if(WANTED_VERSION)
  list(APPEND args -DORVEL_WANTED_VERSION=${WANTED_VERSION})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)

if(DEFINED EXPECT_FAILURE)
  if(rc EQUAL 0)
    message(FATAL_ERROR "configure succeeded, expected it to fail with: ${EXPECT_FAILURE}\n${out}")
  endif()
  if(NOT out MATCHES "${EXPECT_FAILURE}")
    message(FATAL_ERROR "configure failed, but not with: ${EXPECT_FAILURE}\n${out}")
  endif()
  message(STATUS "refused as expected")
  return()
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure failed (${rc}):\n${out}")
endif()
message(STATUS "${out}")
if(DEFINED LINKS AND NOT out MATCHES "orvel::orvel linked through ${LINKS}")
  message(FATAL_ERROR "orvel::orvel is not linked through ${LINKS}")
endif()
if(DEFINED SIM_LINKS AND NOT out MATCHES "orvel::sim linked through ${SIM_LINKS}")
  message(FATAL_ERROR "orvel::sim is not linked through ${SIM_LINKS}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build failed (${rc})")
endif()

string(REPLACE "," ";" RUN "${RUN}")
foreach(program IN LISTS RUN)
  execute_process(COMMAND ${BINARY_DIR}/${program} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} failed: ${rc} (the number of the check in its source, tests/sdk/caller/)")
  endif()
  message(STATUS "${program} ran, every check held")
endforeach()
