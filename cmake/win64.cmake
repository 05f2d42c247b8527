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

# The Python wheel for 64-bit Windows, with the win32 build's helper and DLLs.
add_subdirectory(python)

# The .NET binding's nupkg, with the x64 DLL and the win32 build's helper and
# 32-bit DLL, when mono's C# compiler is there.
find_program(ORVEL_MCS mcs DOC "mono's C# compiler, for the .NET binding (dotnet/)")
if(ORVEL_MCS)
  add_subdirectory(dotnet)
else()
  message(WARNING "No Orvel.nupkg: mono's mcs is not installed (scripts/install-deps --tests)")
endif()
