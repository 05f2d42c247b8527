# A Windows file that ships stripped, its symbols and debug information in
# <file>.debug beside it, which the file names (with the debug file's
# checksum) in its .gnu_debuglink section, so that a debugger finds them:
#   orvel_symbols_beside(target)
# The target is compiled with debug information for that file to hold.
function(orvel_symbols_beside target)
  target_compile_options(${target} PRIVATE -g)
  set(file $<TARGET_FILE_NAME:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${file}.debug
    COMMAND ${CMAKE_STRIP} --strip-all ${file}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${file}.debug ${file}
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Symbols of ${target} into ${file}.debug; the file stripped"
    VERBATIM)
endfunction()
