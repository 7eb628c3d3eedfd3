# The install-file tests read version resources of the platform's PE fixtures.
if(TARGET tests_engine AND TARGET version_fixtures)
  add_dependencies(tests_engine version_fixtures)
endif()
# ... and the libraries with and without the self-registration export.
if(TARGET tests_engine AND TARGET com_fixtures)
  add_dependencies(tests_engine com_fixtures)
endif()
