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
    COMMAND ${SONABIRD_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/platform/win/check_registry.py ${reg_export})
  set_tests_properties(registry_outside_check PROPERTIES FIXTURES_REQUIRED registry_files)
endif()
