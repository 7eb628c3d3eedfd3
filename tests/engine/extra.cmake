# The distribution and the floppy disks read by a reader of the trailer and the archives
# written apart in Python.
if(TARGET tests_engine)
  sonabird_outside_check(engine distribution read_by_python
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_distribution.py EXPORT DistributionForOutsideCheck)
  sonabird_outside_check(engine floppies read_by_python
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_distribution.py EXPORT FloppiesForOutsideCheck)
  # The registry a headless installation leaves, read back by a parser written apart from the store.
  sonabird_outside_check(engine install_run read_by_python_parser
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_install_registry.py EXPORT InstallRunForOutsideCheck)
endif()
# The whole-run tests start the uninstall and restart programs of this build.
add_dependencies(tests_engine uninstall_native restart)
# Its test components have the C++ names that its forms give them, as those of
# cmp_TInstallContainer_files_test.cpp do: it is compiled apart from the other test units.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/cmp_TInstallContainer_test.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
