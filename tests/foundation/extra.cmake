# The version-resource reader checked against python3-pefile on every version fixture.
if(TARGET foundation)
  add_executable(version_dump ${CMAKE_CURRENT_LIST_DIR}/version_dump.cpp)
  target_link_libraries(version_dump PRIVATE foundation)
  add_dependencies(version_dump pe_fixtures)
  get_property(_vf_files GLOBAL PROPERTY SONABIRD_PE_FIXTURES_version)
  # Wine's own library, when installed, has a version resource in 36 languages.
  foreach(_wine_lib /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll
                    /usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll)
    if(EXISTS ${_wine_lib})
      list(APPEND _vf_files ${_wine_lib})
    endif()
  endforeach()
  sonabird_outside_check(foundation version_resources read_by_pefile
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_version_pefile.py ARGS $<TARGET_FILE:version_dump> ${_vf_files})
endif()
