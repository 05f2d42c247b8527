# orvel_libmodbus: the Modbus protocol library for orvel-modbus.
# Host: Debian's libmodbus-dev. Windows: the same libmodbus source cross-built
# with MinGW by scripts/build-libmodbus-win32 (cached outside the build tree);
# its DLL is copied beside orvel-modbus.exe and installed with its licence.
add_library(orvel_libmodbus INTERFACE)
if(WIN32)
  set(ORVEL_LIBMODBUS_WIN32_DIR "" CACHE PATH "libmodbus cross-built for Windows (scripts/build-libmodbus-win32)")
  if(NOT ORVEL_LIBMODBUS_WIN32_DIR)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-libmodbus-win32
                    OUTPUT_VARIABLE libmodbus_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE libmodbus_result)
    if(NOT libmodbus_result EQUAL 0)
      message(FATAL_ERROR "scripts/build-libmodbus-win32 failed: libmodbus for Windows is needed for orvel-modbus.exe")
    endif()
    set(ORVEL_LIBMODBUS_WIN32_DIR "${libmodbus_dir}" CACHE PATH
        "libmodbus cross-built for Windows (scripts/build-libmodbus-win32)" FORCE)
  endif()
  file(GLOB ORVEL_LIBMODBUS_DLL ${ORVEL_LIBMODBUS_WIN32_DIR}/bin/libmodbus-*.dll)
  target_include_directories(orvel_libmodbus SYSTEM INTERFACE ${ORVEL_LIBMODBUS_WIN32_DIR}/include)
  target_link_libraries(orvel_libmodbus INTERFACE ${ORVEL_LIBMODBUS_WIN32_DIR}/lib/libmodbus.dll.a ws2_32)
  get_filename_component(ORVEL_LIBMODBUS_DLL_NAME ${ORVEL_LIBMODBUS_DLL} NAME)
  configure_file(${ORVEL_LIBMODBUS_DLL} ${PROJECT_BINARY_DIR}/${ORVEL_LIBMODBUS_DLL_NAME} COPYONLY)
  install(FILES ${ORVEL_LIBMODBUS_DLL} DESTINATION bin)
  install(FILES ${ORVEL_LIBMODBUS_WIN32_DIR}/share/doc/libmodbus/COPYING.LESSER
          DESTINATION share/doc/orvel/libmodbus)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBMODBUS REQUIRED IMPORTED_TARGET libmodbus)
  target_link_libraries(orvel_libmodbus INTERFACE PkgConfig::LIBMODBUS)
  # libmodbus's .pc gives <prefix>/include/modbus; the code includes <modbus/modbus.h>.
endif()
