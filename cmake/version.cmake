# The version lives in one place, the public header; the project, the DLL's
# version resource and the package version file all take it from there.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/orvel.h _orvel_version_lines
     REGEX "^#define ORVEL_VERSION_(MAJOR|MINOR|PATCH|STRING) ")
foreach(_part MAJOR MINOR PATCH)
  if(NOT _orvel_version_lines MATCHES "ORVEL_VERSION_${_part} ([0-9]+)")
    message(FATAL_ERROR "include/orvel.h has no numeric ORVEL_VERSION_${_part}")
  endif()
  set(ORVEL_VERSION_${_part} ${CMAKE_MATCH_1})
endforeach()
set(ORVEL_VERSION ${ORVEL_VERSION_MAJOR}.${ORVEL_VERSION_MINOR}.${ORVEL_VERSION_PATCH})
if(NOT _orvel_version_lines MATCHES "ORVEL_VERSION_STRING \"${ORVEL_VERSION}\"")
  message(FATAL_ERROR "include/orvel.h: ORVEL_VERSION_STRING is not \"${ORVEL_VERSION}\"")
endif()
