# INI files written by the profile routines, read back by Python's configparser.
if(TARGET tests_platform_win)
  add_test(NAME platform_win.ini_read_by_configparser
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_ini.py $<TARGET_FILE:tests_platform_win>)
endif()
