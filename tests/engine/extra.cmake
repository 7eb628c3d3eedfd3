# The registry a headless installation leaves, read back by a parser written apart from the store.
if(TARGET tests_engine)
  sonabird_outside_check(engine install_run read_by_python_parser
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_install_registry.py EXPORT InstallRunForOutsideCheck)
endif()
