# What an application developer installs, with
#   cmake --install build/<preset> --prefix <prefix>
# win32 build: bin/orvel.dll, lib/liborvel.dll.a (MinGW), lib/orvel.lib (MSVC
#              toolchain family); the same tree in the release zip and the
#              MSI (packaging/CMakeLists.txt):
#              cmake --build --preset win32 --target package
#              The programs' third-party notice and licence texts in
#              share/doc/orvel/ (THIRD-PARTY.md, cli11/, nlohmann-json/,
#              libmodbus/)
#              The symbols of the DLL and the two programs,
#              bin/orvel.dll.debug, bin/orvel.exe.debug and
#              bin/orvel-modbus.exe.debug, only on request:
#              cmake --install build/win32 --component debug --prefix <prefix>
#              The simulated board for Windows programs: bin/sim/orvel.dll
#              and bin/sim/orvel_simdriver.dll, with lib/liborvel_simdriver.dll.a
#              and lib/orvel_simdriver.lib
#              For 64-bit programs (from the win64 build, ORVEL_WIN64_BUILD_DIR):
#              bin/x64/orvel.dll and bin/x64/sim/ (the same two DLLs), their
#              import libraries in lib/x64/, and the helper they start,
#              bin/orvel-bridge.exe (and bin/sim/orvel-bridge.exe)
# host build:  lib/liborvel.so and lib/liborvel_simdriver.so, the simulated
#              driver it runs on
# both:        include/orvel.h, include/orvel_sim.h (the simulated driver and
#              board), lib/cmake/orvel/ (find_package(orvel) gives orvel::orvel
#              and orvel::sim), share/doc/orvel/ (the reference).
include(CMakePackageConfigHelpers)

if(WIN32)
  install(TARGETS orvel RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
  install(FILES ${PROJECT_BINARY_DIR}/orvel.lib DESTINATION lib)
  # For developers only: cmake --install build/win32 --component debug
  foreach(shipped orvel orvel_tool orvel_modbus)
    if(TARGET ${shipped})
      install(FILES $<TARGET_FILE:${shipped}>.debug DESTINATION bin COMPONENT debug EXCLUDE_FROM_ALL)
    endif()
  endforeach()
  # orvel.exe and orvel-modbus.exe compile in CLI11 and nlohmann-json, and
  # orvel-modbus.exe loads libmodbus-5.dll: the notice, with the Debian
  # source version of that DLL (its folder from scripts/build-libmodbus-win32
  # is named after it), and the licence texts as Debian ships them.
  if(NOT ORVEL_LIBMODBUS_WIN32_DIR MATCHES "libmodbus-win32-([^/]+)$")
    message(FATAL_ERROR "${ORVEL_LIBMODBUS_WIN32_DIR} does not name its libmodbus version "
                        "(scripts/build-libmodbus-win32 makes libmodbus-win32-<version>)")
  endif()
  set(_orvel_libmodbus_version ${CMAKE_MATCH_1})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md)
  file(READ ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md _orvel_notice)
  string(APPEND _orvel_notice "\nThis package's `libmodbus-5.dll`: Debian source package `libmodbus` "
         "version `${_orvel_libmodbus_version}`.\n")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package/THIRD-PARTY.md CONTENT "${_orvel_notice}" @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/THIRD-PARTY.md DESTINATION share/doc/orvel)
  foreach(_orvel_licence cli11:libcli11-dev nlohmann-json:nlohmann-json3-dev)
    string(REPLACE ":" ";" _orvel_licence ${_orvel_licence})
    list(GET _orvel_licence 0 _orvel_folder)
    list(GET _orvel_licence 1 _orvel_debian_package)
    set(_orvel_copyright /usr/share/doc/${_orvel_debian_package}/copyright)
    if(NOT EXISTS ${_orvel_copyright})
      message(FATAL_ERROR "No ${_orvel_copyright}: install ${_orvel_debian_package} (scripts/install-deps)")
    endif()
    install(FILES ${_orvel_copyright} DESTINATION share/doc/orvel/${_orvel_folder})
  endforeach()
  # The files themselves: install(TARGETS) would also put the simulated
  # orvel.dll's own import library where the product's goes.
  install(FILES $<TARGET_FILE:orvel_simulated> $<TARGET_FILE:orvel_simdriver_dll> DESTINATION bin/sim)
  install(FILES $<TARGET_LINKER_FILE:orvel_simdriver_dll> ${PROJECT_BINARY_DIR}/sim/orvel_simdriver.lib
          DESTINATION lib)
  # 64-bit programs: the x64 DLLs of the win64 build, which forward to the
  # 32-bit ones above through the helper beside them. OPTIONAL: a tree made
  # without the win64 build lacks them (the SDK tests say so).
  install(PROGRAMS $<TARGET_FILE:orvel_bridge> DESTINATION bin)
  install(PROGRAMS $<TARGET_FILE:orvel_bridge> DESTINATION bin/sim)
  set(ORVEL_WIN64_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/win64" CACHE PATH
      "The win64 build whose x64 orvel.dll the install and the release archive carry")
  set(_orvel_x64 ${ORVEL_WIN64_BUILD_DIR})
  install(FILES ${_orvel_x64}/x64/orvel.dll DESTINATION bin/x64 OPTIONAL)
  install(FILES ${_orvel_x64}/x64/sim/orvel.dll ${_orvel_x64}/x64/sim/orvel_simdriver.dll DESTINATION bin/x64/sim
          OPTIONAL)
  install(FILES ${_orvel_x64}/lib/x64/liborvel.dll.a ${_orvel_x64}/lib/x64/orvel.lib
                ${_orvel_x64}/x64/sim/liborvel_simdriver.dll.a ${_orvel_x64}/x64/sim/orvel_simdriver.lib
          DESTINATION lib/x64 OPTIONAL)
  set(ORVEL_PACKAGE_WINDOWS TRUE)
  set(ORVEL_PACKAGE_HOLDS "orvel.dll for 32-bit Windows and the x64 orvel.dll for 64-bit programs, their import libraries, and the simulated board for Windows programs")
else()
  # Installed side by side: the library finds the simulated driver next to it.
  set_target_properties(orvel PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS orvel orvel_simdriver LIBRARY DESTINATION lib)
  set(ORVEL_PACKAGE_WINDOWS FALSE)
  set(ORVEL_PACKAGE_HOLDS "the host library over the simulated driver, to develop without a board")
  math(EXPR _orvel_bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(ORVEL_PACKAGE_POINTER_SIZE "this liborvel.so is a ${_orvel_bits}-bit library: configure a ${_orvel_bits}-bit build")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/orvel.h DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/simdriver/sim_control.h DESTINATION include RENAME orvel_sim.h)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/orvel FILES_MATCHING PATTERN "*.md")
# The small programs per language (examples/README.md), each runnable on the
# board and on the simulated board.
install(FILES ${PROJECT_SOURCE_DIR}/examples/README.md ${PROJECT_SOURCE_DIR}/examples/demo.c
        DESTINATION share/doc/orvel/examples)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/c ${PROJECT_SOURCE_DIR}/examples/cpp
                  ${PROJECT_SOURCE_DIR}/examples/python ${PROJECT_SOURCE_DIR}/examples/vba
                  ${PROJECT_SOURCE_DIR}/examples/vbnet
        DESTINATION share/doc/orvel/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/csharp/Program.cs DESTINATION share/doc/orvel/examples/csharp)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION share/doc/orvel)

configure_file(${CMAKE_CURRENT_LIST_DIR}/orvelConfig.cmake.in
               ${PROJECT_BINARY_DIR}/package/orvelConfig.cmake @ONLY)
# Same major version. The Windows package serves 32-bit and 64-bit builds
# alike (orvelConfig.cmake picks the files by pointer size); the host
# library, processes of its own size only: a build that differs is told what
# to do, where CMake would only say "(32bit)".
if(WIN32)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/orvelConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
else()
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/orvelConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  file(READ ${PROJECT_BINARY_DIR}/package/orvelConfigVersion.cmake _orvel_version_file)
  string(REPLACE "(\${installedBits}bit)" "(${ORVEL_PACKAGE_POINTER_SIZE})" _orvel_told "${_orvel_version_file}")
  if(_orvel_told STREQUAL _orvel_version_file)
    message(FATAL_ERROR "CMake's package version file no longer says (\${installedBits}bit); see cmake/install.cmake")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/package/orvelConfigVersion.cmake "${_orvel_told}")
endif()
install(FILES ${PROJECT_BINARY_DIR}/package/orvelConfig.cmake
              ${PROJECT_BINARY_DIR}/package/orvelConfigVersion.cmake
        DESTINATION lib/cmake/orvel)

if(WIN32)
  set(CPACK_PACKAGE_NAME orvel)
  set(CPACK_PACKAGE_VENDOR orvel)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "orvel.dll: I/O board library for 32-bit and 64-bit Windows programs")
  set(CPACK_PACKAGE_FILE_NAME orvel-${PROJECT_VERSION}-win32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # Two zips from one run: orvel-<version>-win32.zip, the installed tree and
  # the release's own files (component release, packaging/CMakeLists.txt),
  # and orvel-<version>-win32-debug.zip, the symbols, each .debug file at the
  # path of the file it belongs to (unzipped over the first, each lands
  # beside its file). The symbols are some fifteen times the size of the
  # files they describe, three times the release zip once packed, and only
  # for whoever reads a crash; a second zip of the same run keeps the
  # download small and the two matched.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL Unspecified release debug)
  set(CPACK_COMPONENT_UNSPECIFIED_GROUP sdk)
  set(CPACK_COMPONENT_RELEASE_GROUP sdk)
  set(CPACK_COMPONENT_DEBUG_GROUP debug)
  set(CPACK_ARCHIVE_SDK_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
  set(CPACK_SOURCE_GENERATOR "")
  include(CPack)
endif()
