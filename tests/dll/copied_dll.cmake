# A good orvel.dll copied alone into an empty folder, as a user receives it,
# passes the DLL tests and the conformance table; the checks that need the
# files the build puts beside it (debug file, damaged builds) say that they
# are skipped, and why.
# Run as: cmake -DDLL=orvel.dll -DFOLDER=dir -DDLL_TEST=exe -DCONFORMANCE_TEST=exe -P copied_dll.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
file(COPY ${DLL} DESTINATION ${FOLDER})
get_filename_component(name ${DLL} NAME)
set(copy ${FOLDER}/${name})

foreach(test ${DLL_TEST} ${CONFORMANCE_TEST})
  execute_process(COMMAND ${test} --dll=${copy} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${test} --dll=${copy} failed:\n${out}")
  endif()
  set(count 0)
  if(out MATCHES "\\[  SKIPPED \\] ([0-9]+) tests?, listed below")
    set(count ${CMAKE_MATCH_1})
  endif()
  message(STATUS "${test}: passed, ${count} skipped")
endforeach()

# The last run was the conformance table: nothing in it needs more than the DLL.
if(count GREATER 0)
  message(FATAL_ERROR "the conformance table skipped ${count} cases on the copied DLL:\n${out}")
endif()
