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

# The product's installation end to end: the distribution "setup -b" builds, started as a user
# starts it, driven through its windows; checked by lnkinfo, the registry parser, configparser
# and Wine, then removed by the uninstall program. Pictures: <build>/artifacts/install/.
set(e2e ${CMAKE_BINARY_DIR}/e2e)
file(GENERATE OUTPUT ${e2e}/tools.txt CONTENT
  "uninstall=$<TARGET_FILE:uninstall_native>\nsetup=$<TARGET_FILE:setup>\nrestart=$<TARGET_FILE:restart>\nlnkinfo=${SONABIRD_LNKINFO}\nfiles=${SONABIRD_PRODUCT_DIR}/files\nbuild=${CMAKE_BINARY_DIR}\nsource=${CMAKE_SOURCE_DIR}\n")
sonabird_outside_check(product distribution builds
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_end_to_end.py ARGS build $<TARGET_FILE:setup> ${e2e}/distribution)
# COST: a fresh clone has no timings of an earlier run, so CTest would start these long runs
# last, one after another; started first, they run beside the short tests.
set_tests_properties(product.distribution_builds PROPERTIES FIXTURES_SETUP product_distribution TIMEOUT 1500
  COST 1000)
foreach(variant english german wine download)
  sonabird_outside_check(product installation ${variant}
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_end_to_end.py
    ARGS ${variant} ${e2e}/distribution ${e2e}/tools.txt ${CMAKE_BINARY_DIR}/artifacts/install)
  set_tests_properties(product.installation_${variant} PROPERTIES FIXTURES_REQUIRED product_distribution
    SKIP_RETURN_CODE 77 TIMEOUT 1500)
endforeach()
set_tests_properties(product.installation_wine PROPERTIES COST 900)
set_tests_properties(product.installation_german PROPERTIES COST 300)
# Through setup.exe, an installation that ends for a restart (a product file it cannot replace),
# then the restart tool and the resumed run that finishes it, and the uninstall of all of it.
sonabird_outside_check(product restart_ending resumes_through_the_loader
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/restart_end_to_end.py
  ARGS ${e2e}/distribution ${e2e}/tools.txt ${CMAKE_BINARY_DIR}/artifacts/install)
set_tests_properties(product.restart_ending_resumes_through_the_loader PROPERTIES
  FIXTURES_REQUIRED product_distribution TIMEOUT 1500 COST 300)
# Under Wine: an installation, Wine's uninstaller, the same installation again before Windows
# restarts (the uninstall's own file waits to be deleted then), and Wine's uninstaller once more.
sonabird_outside_check(product reinstallation_wine removed_by_wines_uninstaller
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/reinstall_end_to_end.py
  ARGS ${e2e}/distribution ${e2e}/tools.txt ${CMAKE_BINARY_DIR}/artifacts/install)
set_tests_properties(product.reinstallation_wine_removed_by_wines_uninstaller PROPERTIES
  FIXTURES_REQUIRED product_distribution SKIP_RETURN_CODE 77 TIMEOUT 1500 COST 600)
# Where things go wrong, or folders have unusual names: the distribution installs, or names the cause.
sonabird_outside_check(product failures name_their_cause
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/failures_end_to_end.py ARGS ${e2e}/distribution $<TARGET_FILE:uninstall_native>)
set_tests_properties(product.failures_name_their_cause PROPERTIES FIXTURES_REQUIRED product_distribution TIMEOUT 1500)

# Installations killed at chosen writes and renames (a preloaded library counts them), run again or
# not and uninstalled, leave nothing that a clean installation and uninstall do not leave.
add_library(kill_at SHARED ${CMAKE_SOURCE_DIR}/tests/support/kill_at.cpp)
target_link_libraries(kill_at PRIVATE ${CMAKE_DL_LIBS})
# Preloaded into Wine's programs too, which carry no sanitizer runtime: built without one.
if(SONABIRD_SANITIZE)
  target_compile_options(kill_at PRIVATE -fno-sanitize=all)
  target_link_options(kill_at PRIVATE -fno-sanitize=all)
endif()
sonabird_outside_check(product killed_installation leaves_nothing_behind
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/kill_and_rerun.py
  ARGS ${e2e}/distribution ${e2e}/tools.txt $<TARGET_FILE:kill_at>)
set_tests_properties(product.killed_installation_leaves_nothing_behind PROPERTIES
  FIXTURES_REQUIRED product_distribution TIMEOUT 900 COST 200)
# Setup, the uninstall (native and under Wine) and the restart tool started over one another, one
# of them stopped alive at a point of its work (the same preload): the others are refused at once and
# change nothing, and the one that holds the prefix completes.
sonabird_outside_check(product overlapping_runs write_one_at_a_time
  SCRIPT ${CMAKE_CURRENT_LIST_DIR}/overlapping_runs.py
  ARGS ${e2e}/distribution ${e2e}/tools.txt $<TARGET_FILE:kill_at>)
set_tests_properties(product.overlapping_runs_write_one_at_a_time PROPERTIES
  FIXTURES_REQUIRED product_distribution TIMEOUT 2400 COST 300)
