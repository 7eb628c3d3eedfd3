# The distribution and the floppy disks read by a reader of the trailer and the archives
# written apart in Python.
if(TARGET tests_engine)
  sonabird_outside_check(engine distribution read_by_python
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_distribution.py EXPORT DistributionForOutsideCheck)
  sonabird_outside_check(engine floppies read_by_python
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_distribution.py EXPORT FloppiesForOutsideCheck)
endif()
