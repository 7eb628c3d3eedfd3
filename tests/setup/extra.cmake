# Version fixtures of the host probes, built from .rc sources like the platform's own.
set(_hp_src ${CMAKE_CURRENT_LIST_DIR}/fixtures)
set(_hp_out ${CMAKE_BINARY_DIR}/fixtures/setup)
file(MAKE_DIRECTORY ${_hp_out})
set(_hp_files)
foreach(name comctl32 german build emptyversion letters notranslation singlebyte)
  set(target ${_hp_out}/${name}.dll)
  add_custom_command(OUTPUT ${target}
    COMMAND ${SONABIRD_WINDRES32} -O coff -o ${_hp_out}/${name}.res.o ${_hp_src}/${name}.rc
    COMMAND ${SONABIRD_MINGW32} -nostdlib -nostartfiles -s -e _entry -shared -o ${target}
            ${CMAKE_SOURCE_DIR}/tests/platform/win/fixtures/version/entry.c ${_hp_out}/${name}.res.o
    DEPENDS ${_hp_src}/${name}.rc
    COMMENT "Building host-probe fixture ${name}.dll" VERBATIM)
  list(APPEND _hp_files ${target})
endforeach()
add_custom_target(host_probe_fixtures ALL DEPENDS ${_hp_files})

if(TARGET tests_setup_app)
  add_dependencies(tests_setup_app host_probe_fixtures version_fixtures)

  # The settings file as both INI engines write it, read back by Python's configparser.
  find_program(SONABIRD_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  set(_ini_out ${CMAKE_CURRENT_BINARY_DIR}/settings-export)
  add_test(NAME settings_export
    COMMAND ${CMAKE_COMMAND} -E env SONABIRD_INI_OUT=${_ini_out}
            $<TARGET_FILE:tests_setup_app> --gtest_filter=SettingsFileExport.*)
  set_tests_properties(settings_export PROPERTIES FIXTURES_SETUP settings_files)
  add_test(NAME settings_read_by_configparser
    COMMAND ${SONABIRD_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_settings.py ${_ini_out})
  set_tests_properties(settings_read_by_configparser PROPERTIES FIXTURES_REQUIRED settings_files)
endif()
