# The host library imports the simulated driver's entry points (through its
# kernel-service stand-in) and the C++ runtime's load, unload and unwinding
# support, and nothing else: no allocator, lock, thread or system call.
# Run as: cmake -DLIBRARY=path -DNM=nm -P check_host_imports.cmake
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t]+[UwV] [^\n]+" rows "${out}")
set(allowed
  "^_ZN5orvel3sim"                                # the simulated driver
  "^__cxa_(atexit|finalize|pure_virtual)$"       # the board table at load and unload
  "^_ZTVN10__cxxabiv1[0-9]+__(si_)?class_type_infoE$"
  "^(__gxx_personality_v0|_Unwind_Resume)$"      # unwinding through the stand-in
  "^(_ITM_(de)?registerTMCloneTable|__gmon_start__|__stack_chk_fail)$")
set(imports)
set(foreign)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^[ \t]+[A-Za-z] " "" name "${row}")
  string(REGEX REPLACE "@.*" "" name "${name}")
  list(APPEND imports ${name})
  set(known FALSE)
  foreach(pattern IN LISTS allowed)
    if(name MATCHES "${pattern}")
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    list(APPEND foreign ${name})
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "no imports read from ${LIBRARY}:\n${out}")
endif()
if(foreign)
  message(FATAL_ERROR "the library imports ${foreign}")
endif()
list(LENGTH imports n)
message(STATUS "${n} imports, all the driver's or the runtime's")
