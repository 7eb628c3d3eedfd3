# The stand-in product the build makes (product/), read by pefile and run under Wine.
sonabird_outside_check(product standins read_by_pefile
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_standins.py ARGS ${SONABIRD_PRODUCT_DIR})
sonabird_outside_check(product main_program runs_under_wine
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/run_main_program.py ARGS ${SONABIRD_PRODUCT_DIR}/files/Sonabird32.exe)
set_tests_properties(product.main_program_runs_under_wine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
# The main job: scripts/setup.sh and the distribution build step, each with stand-ins for
# the tools and the setup program they start.
sonabird_outside_check(product setup_script builds_then_starts_the_distribution
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_setup_script.py ARGS ${CMAKE_SOURCE_DIR})
sonabird_outside_check(product distribution_build keeps_the_users_prefix
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_build_distribution.py
  ARGS ${CMAKE_COMMAND} ${CMAKE_SOURCE_DIR}/product/build_distribution.cmake)
