# Shortcuts made by the actions tests, read back by lnkinfo (liblnk-utils) and configparser.
if(TARGET tests_actions)
  find_program(SONABIRD_LNKINFO lnkinfo REQUIRED)
  find_program(SONABIRD_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME actions.shortcuts_read_by_lnkinfo_and_configparser
    COMMAND ${SONABIRD_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_links.py
            $<TARGET_FILE:tests_actions> ${SONABIRD_LNKINFO})
endif()
