# The install-file tests read version resources of the platform's PE fixtures.
if(TARGET tests_engine AND TARGET version_fixtures)
  add_dependencies(tests_engine version_fixtures)
endif()
