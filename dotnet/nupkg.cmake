# Orvel.<version>.nupkg (win64 build): the assembly for any CPU, and the
# native orvel.dll that the runtime picks for the process: win-x86 for a
# 32-bit process, win-x64 for a 64-bit one, that one with its helper and the
# 32-bit DLL it runs in x86/ beside it (docs/x64.md); and for .NET Framework
# projects, which get no runtimes/ files, build/net45/Orvel.targets, which
# copies them as the installer lays them out (docs/dotnet.md). The 32-bit
# files are the win32 build's.
find_program(ORVEL_NUGET nuget DOC "Debian's nuget, which packs the .nupkg offline")
if(NOT ORVEL_NUGET)
  message(WARNING "No Orvel.nupkg: nuget is not installed (scripts/install-deps --tests)")
  return()
endif()
set(x86_files ${ORVEL_WIN32_BUILD_DIR}/orvel.dll ${ORVEL_WIN32_BUILD_DIR}/orvel-bridge.exe)
orvel_win32_files_ready(ready "Orvel.nupkg" ${x86_files})
if(NOT ready)
  return()
endif()

set(ORVEL_NUPKG ${CMAKE_CURRENT_BINARY_DIR}/Orvel.${PROJECT_VERSION}.nupkg)
# The package's manifest; nuget pack knows it by its extension.
set(manifest_in ${CMAKE_CURRENT_SOURCE_DIR}/Orvel.package.xml.in)
set(manifest Orvel.nuspec)
configure_file(${manifest_in} ${CMAKE_CURRENT_BINARY_DIR}/${manifest} @ONLY)

# The files where the package holds them, staged in package/ (nuget of
# Debian's mono mangles absolute source paths).
set(stage ${CMAKE_CURRENT_BINARY_DIR}/package)
set(x86 ${ORVEL_WIN32_BUILD_DIR})
set(staged
  ${ORVEL_DOTNET_ASSEMBLY}                         lib/net45/Orvel.dll
  ${ORVEL_DOTNET_DOC}                              lib/net45/Orvel.xml
  ${CMAKE_CURRENT_SOURCE_DIR}/msbuild/Orvel.targets  build/net45/Orvel.targets
  ${x86}/orvel.dll                                 runtimes/win-x86/native/orvel.dll
  $<TARGET_FILE:orvel>                             runtimes/win-x64/native/orvel.dll
  ${x86}/orvel-bridge.exe                          runtimes/win-x64/native/x86/orvel-bridge.exe
  ${x86}/orvel.dll                                 runtimes/win-x64/native/x86/orvel.dll
  ${CMAKE_CURRENT_SOURCE_DIR}/README.md            README.md
  ${PROJECT_SOURCE_DIR}/LICENSE                    LICENSE.txt)
set(copies)
while(staged)
  list(POP_FRONT staged from to)
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${from} ${stage}/${to})
endwhile()

# nuget keeps its caches under HOME: a home of the build's own keeps them
# off the user's.
add_custom_command(OUTPUT ${ORVEL_NUPKG}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${ORVEL_NUPKG}
  ${copies}
  COMMAND ${CMAKE_COMMAND} -E env HOME=${CMAKE_CURRENT_BINARY_DIR}/nuget-home
          ${ORVEL_NUGET} pack ${manifest} -NonInteractive -NoDefaultExcludes -NoPackageAnalysis -OutputDirectory .
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS orvel orvel_dotnet ${ORVEL_DOTNET_ASSEMBLY} ${x86_files} ${manifest_in}
          ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${CMAKE_CURRENT_SOURCE_DIR}/msbuild/Orvel.targets
  COMMENT "Orvel.${PROJECT_VERSION}.nupkg"
  VERBATIM)
add_custom_target(orvel_nupkg ALL DEPENDS ${ORVEL_NUPKG})
