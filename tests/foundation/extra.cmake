# The version-resource reader checked against python3-pefile on every version fixture.
if(TARGET foundation)
  add_executable(version_dump ${CMAKE_CURRENT_LIST_DIR}/version_dump.cpp)
  target_link_libraries(version_dump PRIVATE foundation)
  add_dependencies(version_dump pe_fixtures)
  get_property(_vf_files GLOBAL PROPERTY SONABIRD_PE_FIXTURES_version)
  sonabird_outside_check(foundation version_resources read_by_pefile
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_version_pefile.py ARGS $<TARGET_FILE:version_dump> ${_vf_files})
endif()
