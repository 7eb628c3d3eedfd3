# Every shortcut the shortcut tests make, read back by lnkinfo (liblnk-utils), struct and
# configparser; the suite writes them when it runs as this check's export step.
if(TARGET tests_actions)
  sonabird_outside_check(actions shortcuts read_by_lnkinfo_and_configparser
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_links.py EXPORT ShellLinks ARGS ${SONABIRD_LNKINFO})
endif()
