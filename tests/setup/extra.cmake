# Version fixtures of the host probes.
foreach(name comctl32 comctl32old german build emptyversion letters notranslation singlebyte)
  sonabird_pe_fixture(setup ${name}.dll BITS 32 DLL RC ${CMAKE_CURRENT_LIST_DIR}/fixtures/${name}.rc)
endforeach()

# The settings file as both INI engines write it, read back by Python's configparser.
if(TARGET tests_setup_app)
  sonabird_outside_check(setup_app settings read_by_configparser
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_settings.py EXPORT SettingsFileForOutsideCheck)
endif()

# The verbs, file types, AutoPlay keys and settings a good installation of the setup
# application leaves, read back by the registry parser in tests/support and configparser.
if(TARGET tests_setup_app)
  sonabird_outside_check(setup_app registrations read_by_own_parser
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_registrations.py EXPORT SetupInstallForOutsideCheck)
endif()

# The product's language tables, decoded by Python's codecs in their code pages.
sonabird_outside_check(setup_app language_tables complete
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_language_tables.py ARGS ${CMAKE_SOURCE_DIR}/src/setup/languages)

# The setup program ended with codes 1 and 255: what it wrote before is kept.
sonabird_outside_check(setup_app program_endings keep_what_was_written
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_program_endings.py ARGS $<TARGET_FILE:setup>)

# A prefix the setup program has Wine make, compared by "wine reg query" with one wineboot made.
sonabird_outside_check(setup_app wine_made_prefix is_as_wine_made_it
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_wine_made_prefix.py ARGS $<TARGET_FILE:setup>)
# COST: started first on a fresh clone, beside the short tests (see tests/product/extra.cmake).
set_tests_properties(setup_app.wine_made_prefix_is_as_wine_made_it PROPERTIES SKIP_RETURN_CODE 77 LABELS wine
  TIMEOUT 1500 COST 200)

# The uninstall after a reinstallation runs the uninstall program and the restart tool.
if(TARGET tests_setup_app)
  add_dependencies(tests_setup_app restart uninstall_native)
endif()

# The setup program refused at its start (the prefix held by another program, a resume that
# waits): only the refusal is shown, the code is 1, and no byte of the prefix changes.
sonabird_outside_check(setup_app run_lock refused_at_once
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_run_lock.py ARGS $<TARGET_FILE:setup>)

# Prefixes setup cannot install into, said at once: one Wine could not make on a full disk, one
# mounted read-only; and the rights question for a read-only machine hive. Mounts need root.
sonabird_outside_check(setup_app unusable_prefix refused_at_once
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_unusable_prefix.py ARGS $<TARGET_FILE:setup>)
set_tests_properties(setup_app.unusable_prefix_refused_at_once PROPERTIES SKIP_RETURN_CODE 77 LABELS wine
  TIMEOUT 900)
