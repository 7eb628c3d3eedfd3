# PE fixtures for the version-resource reader, built from .rc sources.
set(_vf ${CMAKE_CURRENT_LIST_DIR}/fixtures/version)
sonabird_pe_fixture(version app32.exe        BITS 32 RC ${_vf}/app32.rc)
sonabird_pe_fixture(version lib64.dll        BITS 64 DLL RC ${_vf}/lib64.rc)
sonabird_pe_fixture(version font32.dll       BITS 32 DLL RC ${_vf}/font32.rc)
sonabird_pe_fixture(version driver64.exe     BITS 64 RC ${_vf}/driver64.rc)
sonabird_pe_fixture(version noversion64.exe  BITS 64 RC ${_vf}/noversion64.rc)
sonabird_pe_fixture(version noresource32.exe BITS 32)
sonabird_pe_fixture(version multilang32.dll  BITS 32 DLL RC ${_vf}/multilang32.rc)

# Libraries with and without the self-registration export, for the export-table reader.
set(_cf ${CMAKE_CURRENT_LIST_DIR}/fixtures/com)
sonabird_pe_fixture(com server32.dll BITS 32 DLL PLAIN_EXPORTS SOURCES ${_cf}/server.c)
sonabird_pe_fixture(com server64.dll BITS 64 DLL PLAIN_EXPORTS SOURCES ${_cf}/server.c)
sonabird_pe_fixture(com plain32.dll  BITS 32 DLL PLAIN_EXPORTS SOURCES ${_cf}/plain.c)

# A string table over several blocks and languages, for LoadString and the folder dialog's texts.
set(_sf ${CMAKE_CURRENT_LIST_DIR}/fixtures/strings)
sonabird_pe_fixture(strings texts32.dll BITS 32 DLL RC ${_sf}/texts.rc)
sonabird_pe_fixture(strings texts64.dll BITS 64 DLL RC ${_sf}/texts.rc)

if(NOT TARGET tests_platform_win)
  return()
endif()

# INI files written by the profile routines, read back by Python's configparser.
sonabird_outside_check(platform_win ini read_by_configparser
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_ini.py EXPORT ProfileIniForOutsideCheck)

# The registry files the store writes, read back by a parser written apart from it.
sonabird_outside_check(platform_win registry read_by_python_parser
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_registry.py EXPORT RegistryForOutsideCheck)

# A program that ends with a registry change not yet written loses nothing and ends cleanly.
add_executable(registry_exit_tool ${CMAKE_CURRENT_LIST_DIR}/registry_exit_tool.cpp)
target_link_libraries(registry_exit_tool PRIVATE platform_win)
sonabird_outside_check(platform_win registry left_at_exit
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_registry_exit.py ARGS $<TARGET_FILE:registry_exit_tool>)

# Shell links written by the link writer, read back by lnkinfo (liblnk-utils) and struct.
add_executable(shell_link_tool ${CMAKE_CURRENT_LIST_DIR}/shell_link_tool.cpp)
target_link_libraries(shell_link_tool PRIVATE platform_win)
sonabird_outside_check(platform_win shell_links read_by_lnkinfo
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_shell_links.py ARGS $<TARGET_FILE:shell_link_tool> ${SONABIRD_LNKINFO})

# Export names read by our reader, checked against pefile.
add_executable(pe_exports_tool ${CMAKE_CURRENT_LIST_DIR}/pe_exports_tool.cpp)
target_link_libraries(pe_exports_tool PRIVATE platform_win)
add_dependencies(pe_exports_tool pe_fixtures)
sonabird_outside_check(platform_win pe_exports read_by_pefile
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_pe_exports.py ARGS $<TARGET_FILE:pe_exports_tool> ${CMAKE_BINARY_DIR}/fixtures)

# String tables read by LoadString, checked against pefile (and, with Wine installed, the libraries
# of a prefix Wine made).
add_executable(pe_strings_tool ${CMAKE_CURRENT_LIST_DIR}/pe_strings_tool.cpp)
target_link_libraries(pe_strings_tool PRIVATE platform_win)
add_dependencies(pe_strings_tool pe_fixtures)
sonabird_outside_check(platform_win pe_strings read_by_pefile
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_pe_strings.py ARGS $<TARGET_FILE:pe_strings_tool> ${CMAKE_BINARY_DIR}/fixtures)
set_tests_properties(platform_win.pe_strings_read_by_pefile PROPERTIES SKIP_RETURN_CODE 77 LABELS wine)

include(${CMAKE_CURRENT_LIST_DIR}/wine/wine.cmake)
