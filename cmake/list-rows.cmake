# The rows of an X-macro list (a header defining LIST(X) as X(...) X(...) ...),
# read by the C preprocessor, so that a build step makes files from the list
# as the compiler reads it, comments and line breaks included.
#   orvel_list_rows(<var> HEADER h.h MACRO LIST COMPILER cc SCRATCH dir)
# sets <var> to one item per row, its arguments as written, comma-separated:
# "1, BoardReset, 1, false". The preprocessor's input is written to SCRATCH.
function(orvel_list_rows var)
  cmake_parse_arguments(arg "" "HEADER;MACRO;COMPILER;SCRATCH" "" ${ARGN})
  set(source ${arg_SCRATCH}/${arg_MACRO}_rows.c)
  file(WRITE ${source} "#include \"${arg_HEADER}\"\n"
                       "#define ORVEL_LIST_ROW(...) ORVEL_ROW_BEGIN __VA_ARGS__ ORVEL_ROW_END\n"
                       "${arg_MACRO}(ORVEL_LIST_ROW)\n")
  execute_process(COMMAND ${arg_COMPILER} -E -P -x c ${source}
                  OUTPUT_VARIABLE expanded ERROR_VARIABLE errors RESULT_VARIABLE rc)
  file(REMOVE ${source})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${arg_COMPILER} could not read ${arg_MACRO} in ${arg_HEADER}:\n${errors}")
  endif()
  # Anything else the header holds is not a row; a row holds no ';'.
  string(REPLACE ";" "," expanded "${expanded}")
  string(REPLACE "ORVEL_ROW_END" ";" pieces "${expanded}")
  set(rows)
  foreach(piece IN LISTS pieces)
    if(piece MATCHES "ORVEL_ROW_BEGIN(.*)$")
      string(REGEX REPLACE "[ \t\r\n]+" " " row "${CMAKE_MATCH_1}")
      string(STRIP "${row}" row)
      list(APPEND rows "${row}")
    endif()
  endforeach()
  if(NOT rows)
    message(FATAL_ERROR "no rows in ${arg_MACRO} of ${arg_HEADER}")
  endif()
  set(${var} "${rows}" PARENT_SCOPE)
endfunction()
