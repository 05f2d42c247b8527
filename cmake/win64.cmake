# The win64 build: the x64 orvel.dll that 64-bit programs load, which talks
# to no driver but forwards every call to the 32-bit orvel.dll through its
# helper, orvel-bridge.exe (bridge/); its import libraries in lib/x64/; the
# demo linked against it; the win_amd64 Python wheel; and, for the tests
# under the host's wine64, an x64 helper over an x64 build of the simulated
# library. Included by the top CMakeLists.txt after the library's targets exist.
include(${CMAKE_CURRENT_LIST_DIR}/import-libraries.cmake)
add_subdirectory(bridge)

# Linking the demo for Windows proves the header and the import library agree.
add_subdirectory(examples)

# Programs and libraries that only the tests under wine64 use: an x64 build
# of the simulated driver and library, by way of simdriver/.
add_subdirectory(simdriver)

# The bridge's benchmark, run by scripts/run-bench under wine64.
add_subdirectory(bench/bridge)

# The packages for 64-bit programs carry, beside each x64 DLL, the helper and
# the 32-bit DLLs it runs, in x86/: the win32 build's, so that is built first.
set(ORVEL_WIN32_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/win32" CACHE PATH
    "The win32 build whose helper and 32-bit DLLs the win_amd64 wheel and the nupkg carry")
# orvel_win32_files_ready(RESULT WHAT FILE...): RESULT is true when every FILE
# is there; otherwise WHAT is not made, and a warning names the missing file.
function(orvel_win32_files_ready result what)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${file})
      message(WARNING "No ${what}: ${file} is missing. Build the win32 preset first "
                      "(scripts/build-all does), then configure this one again.")
      set(${result} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} TRUE PARENT_SCOPE)
endfunction()

# The Python wheel for 64-bit Windows.
add_subdirectory(python)

# The .NET binding's nupkg, with the x64 DLL and the win32 build's helper and
# 32-bit DLL, when mono's C# compiler is there.
find_program(ORVEL_MCS mcs DOC "mono's C# compiler, for the .NET binding (dotnet/)")
if(ORVEL_MCS)
  add_subdirectory(dotnet)
else()
  message(WARNING "No Orvel.nupkg: mono's mcs is not installed (scripts/install-deps --tests)")
endif()
