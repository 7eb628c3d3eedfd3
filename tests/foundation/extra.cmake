# The version-resource reader checked against python3-pefile on every PE fixture.
if(TARGET tests_foundation AND TARGET version_fixtures)
  add_dependencies(tests_foundation version_fixtures)
endif()

if(TARGET foundation AND TARGET version_fixtures)
  add_executable(version_dump ${CMAKE_CURRENT_LIST_DIR}/version_dump.cpp)
  target_link_libraries(version_dump PRIVATE foundation)
  add_dependencies(version_dump version_fixtures)

  # Debian's Python packages are installed for the system interpreter.
  find_program(SONABIRD_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  get_property(_vf_files GLOBAL PROPERTY SONABIRD_VERSION_FIXTURES)
  # Wine's own library, when installed, has a version resource in 36 languages.
  foreach(_wine_lib /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
                    /usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll)
    if(EXISTS ${_wine_lib})
      list(APPEND _vf_files ${_wine_lib})
    endif()
  endforeach()
  add_test(NAME VersionResource.AgreesWithPefile
    COMMAND ${SONABIRD_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_version_pefile.py
            $<TARGET_FILE:version_dump> ${_vf_files})
endif()
