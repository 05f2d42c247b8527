# Installs a build into a fresh prefix and checks the tree: every file of
# EXPECTED is there, and nothing else but the documents under share/doc/orvel.
# With COMPONENT, installs that component alone.
# Run as: cmake -DBUILD_DIR=dir -DPREFIX=dir -DEXPECTED=a,b,... [-DCOMPONENT=name] -P install_tree.cmake
string(REPLACE "," ";" EXPECTED "${EXPECTED}")
file(REMOVE_RECURSE ${PREFIX})
set(component_args)
if(COMPONENT)
  set(component_args --component ${COMPONENT})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${component_args}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed (${rc}); build it first")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
set(missing ${EXPECTED})
list(REMOVE_ITEM missing ${installed})
set(unexpected ${installed})
list(REMOVE_ITEM unexpected ${EXPECTED})
list(FILTER unexpected EXCLUDE REGEX "^share/doc/orvel/[^/]+\\.md$")
if(missing OR unexpected)
  message(FATAL_ERROR "installed tree of ${BUILD_DIR}\nmissing: ${missing}\nunexpected: ${unexpected}")
endif()
list(SORT installed)
list(JOIN installed "\n  " shown)
message(STATUS "installed:\n  ${shown}")
