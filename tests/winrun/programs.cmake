# Windows programs the emulator's program runner is tested with (win32 build).
add_executable(orvel_winrun_probe ${CMAKE_CURRENT_LIST_DIR}/probe.c)
set_target_properties(orvel_winrun_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/winrun)
