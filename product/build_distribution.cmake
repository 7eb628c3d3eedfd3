# Builds the product's distribution with "setup -b" (cmake -P, with SETUP, the setup
# program; DISTRIBUTION, the folder its "BUILD.INF" names; PREFIX, a throw-away prefix).
# The build runs in its own prefix, so the user's prefix is neither laid out nor read, and
# offscreen with a user session that answers nothing: the message box of a failed build
# becomes an error on stderr and exit code 70 instead of a wait for a click. Success is a
# self-extracting program whose trailer stands at its end.
set(answers "${PREFIX}.answers")
file(REMOVE_RECURSE "${DISTRIBUTION}" "${PREFIX}")
# The prefix holds a machine hive, so it counts as made: the setup program lays out the little
# a build needs instead of having Wine make a whole prefix.
file(MAKE_DIRECTORY "${DISTRIBUTION}" "${PREFIX}")
file(WRITE "${PREFIX}/system.reg" "WINE REGISTRY Version 2\n")
file(WRITE "${answers}" "# No answers: any question is an error of the build.\n")
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{SONABIRD_USER_SCRIPT} "${answers}")
execute_process(COMMAND "${SETUP}" -b RESULT_VARIABLE result TIMEOUT 600)
file(REMOVE_RECURSE "${PREFIX}" "${answers}")

set(exe "${DISTRIBUTION}/setup.exe")
string(CONCAT signature "0e" "53454c46455854524143" "54494e47" "00")  # length 14, SELFEXTRACTING, 0
set(trailer "")
if(EXISTS "${exe}")
  file(SIZE "${exe}" size)
  if(size GREATER 56)
    math(EXPR at "${size} - 56")
    file(READ "${exe}" trailer OFFSET ${at} LIMIT 16 HEX)
  endif()
endif()
if(NOT result EQUAL 0 OR NOT trailer STREQUAL signature)
  file(REMOVE "${exe}")
  message(FATAL_ERROR "Building the distribution in ${DISTRIBUTION} with \"${SETUP} -b\" failed (${result}).")
endif()
