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
