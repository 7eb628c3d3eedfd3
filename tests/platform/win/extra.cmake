# PE fixtures for the version-resource reader, built from .rc sources with mingw-w64.
set(_vf_src ${CMAKE_CURRENT_LIST_DIR}/fixtures/version)
set(_vf_out ${CMAKE_BINARY_DIR}/fixtures/version)
file(MAKE_DIRECTORY ${_vf_out})

find_program(SONABIRD_WINDRES32 i686-w64-mingw32-windres REQUIRED)
find_program(SONABIRD_WINDRES64 x86_64-w64-mingw32-windres REQUIRED)
find_program(SONABIRD_MINGW32 i686-w64-mingw32-gcc REQUIRED)
find_program(SONABIRD_MINGW64 x86_64-w64-mingw32-gcc REQUIRED)

# name: the .rc file (or "" for a program without resources); bits: 32 or 64; kind: exe or dll.
function(sonabird_version_fixture out name rc bits kind)
  if(bits EQUAL 32)
    set(windres ${SONABIRD_WINDRES32})
    set(cc ${SONABIRD_MINGW32})
    set(entry _entry)
  else()
    set(windres ${SONABIRD_WINDRES64})
    set(cc ${SONABIRD_MINGW64})
    set(entry entry)
  endif()
  set(link_flags -nostdlib -nostartfiles -s -e ${entry})
  if(kind STREQUAL "dll")
    list(APPEND link_flags -shared)
  endif()
  set(target ${_vf_out}/${out})
  if(rc)
    set(obj ${_vf_out}/${name}.res.o)
    add_custom_command(OUTPUT ${target}
      COMMAND ${windres} -O coff -o ${obj} ${_vf_src}/${rc}
      COMMAND ${cc} ${link_flags} -o ${target} ${_vf_src}/entry.c ${obj}
      DEPENDS ${_vf_src}/${rc} ${_vf_src}/entry.c
      COMMENT "Building version fixture ${out}" VERBATIM)
  else()
    add_custom_command(OUTPUT ${target}
      COMMAND ${cc} ${link_flags} -o ${target} ${_vf_src}/entry.c
      DEPENDS ${_vf_src}/entry.c
      COMMENT "Building version fixture ${out}" VERBATIM)
  endif()
  set_property(GLOBAL APPEND PROPERTY SONABIRD_VERSION_FIXTURES ${target})
endfunction()

sonabird_version_fixture(app32.exe app32 app32.rc 32 exe)
sonabird_version_fixture(lib64.dll lib64 lib64.rc 64 dll)
sonabird_version_fixture(font32.dll font32 font32.rc 32 dll)
sonabird_version_fixture(driver64.exe driver64 driver64.rc 64 exe)
sonabird_version_fixture(noversion64.exe noversion64 noversion64.rc 64 exe)
sonabird_version_fixture(noresource32.exe noresource32 "" 32 exe)
sonabird_version_fixture(multilang32.dll multilang32 multilang32.rc 32 dll)

get_property(_vf_files GLOBAL PROPERTY SONABIRD_VERSION_FIXTURES)
add_custom_target(version_fixtures ALL DEPENDS ${_vf_files})
if(TARGET tests_platform_win)
  add_dependencies(tests_platform_win version_fixtures)
endif()

# INI files written by the profile routines, read back by Python's configparser.
if(TARGET tests_platform_win)
  add_test(NAME platform_win.ini_read_by_configparser
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_ini.py $<TARGET_FILE:tests_platform_win>)
endif()

# The registry files the store writes, read back by a parser written apart from it.
if(TARGET tests_platform_win)
  find_program(SONABIRD_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(SONABIRD_SYSTEM_PYTHON NAMES python3)
  set(reg_export ${CMAKE_CURRENT_BINARY_DIR}/registry-export)
  add_test(NAME registry_export
    COMMAND ${CMAKE_COMMAND} -E env SONABIRD_REG_EXPORT_DIR=${reg_export}
            $<TARGET_FILE:tests_platform_win> --gtest_filter=RegistryTest.ExportForOutsideCheck)
  set_tests_properties(registry_export PROPERTIES FIXTURES_SETUP registry_files)
  add_test(NAME registry_outside_check
    COMMAND ${SONABIRD_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_registry.py ${reg_export})
  set_tests_properties(registry_outside_check PROPERTIES FIXTURES_REQUIRED registry_files)
endif()

# Shell links written by the link writer, read back by lnkinfo (liblnk-utils) and struct.
if(TARGET platform_win)
  add_executable(shell_link_tool ${CMAKE_CURRENT_LIST_DIR}/shell_link_tool.cpp)
  target_link_libraries(shell_link_tool PRIVATE platform_win)
  find_program(SONABIRD_LNKINFO lnkinfo REQUIRED)
  find_program(SONABIRD_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME platform_win.shell_links_read_by_lnkinfo
    COMMAND ${SONABIRD_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_shell_links.py
            $<TARGET_FILE:shell_link_tool> ${SONABIRD_LNKINFO})
endif()

# Libraries with and without the self-registration export, for the export-table reader.
set(_cf_src ${CMAKE_CURRENT_LIST_DIR}/fixtures/com)
set(_cf_out ${CMAKE_BINARY_DIR}/fixtures/com)
file(MAKE_DIRECTORY ${_cf_out})
function(sonabird_com_fixture out source bits)
  if(bits EQUAL 32)
    set(cc ${SONABIRD_MINGW32})
    set(entry _entry)
  else()
    set(cc ${SONABIRD_MINGW64})
    set(entry entry)
  endif()
  set(target ${_cf_out}/${out})
  add_custom_command(OUTPUT ${target}
    COMMAND ${cc} -nostdlib -nostartfiles -s -shared -Wl,--kill-at -e ${entry} -o ${target} ${_cf_src}/${source}
    DEPENDS ${_cf_src}/${source}
    COMMENT "Building library fixture ${out}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY SONABIRD_COM_FIXTURES ${target})
endfunction()
sonabird_com_fixture(server32.dll server.c 32)
sonabird_com_fixture(server64.dll server.c 64)
sonabird_com_fixture(plain32.dll plain.c 32)
get_property(_cf_files GLOBAL PROPERTY SONABIRD_COM_FIXTURES)
add_custom_target(com_fixtures ALL DEPENDS ${_cf_files})
if(TARGET tests_platform_win)
  add_dependencies(tests_platform_win com_fixtures)
endif()

# Export names read by our reader, checked against pefile.
if(TARGET platform_win)
  add_executable(pe_exports_tool ${CMAKE_CURRENT_LIST_DIR}/pe_exports_tool.cpp)
  target_link_libraries(pe_exports_tool PRIVATE platform_win)
  add_dependencies(pe_exports_tool com_fixtures version_fixtures)
  find_program(SONABIRD_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME platform_win.pe_exports_read_by_pefile
    COMMAND ${SONABIRD_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_pe_exports.py
            $<TARGET_FILE:pe_exports_tool> ${CMAKE_BINARY_DIR}/fixtures)
endif()
