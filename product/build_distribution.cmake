# Builds the product's distribution with "setup -b" (cmake -P, with SETUP, the setup
# program; DISTRIBUTION, the folder its "BUILD.INF" names; PREFIX, a throw-away prefix).
# The build runs in its own prefix, so the user's prefix is neither laid out nor read.
# It shows an error in a message box and still ends with 0: success is a self-extracting
# program whose trailer stands at its end.
file(REMOVE_RECURSE "${DISTRIBUTION}" "${PREFIX}")
file(MAKE_DIRECTORY "${DISTRIBUTION}")
set(ENV{WINEPREFIX} "${PREFIX}")
if("$ENV{DISPLAY}" STREQUAL "" AND "$ENV{WAYLAND_DISPLAY}" STREQUAL "" AND "$ENV{QT_QPA_PLATFORM}" STREQUAL "")
  # Nobody could read an error box then; the time-out below ends the wait for one.
  set(ENV{QT_QPA_PLATFORM} offscreen)
endif()
execute_process(COMMAND "${SETUP}" -b RESULT_VARIABLE result TIMEOUT 600)
file(REMOVE_RECURSE "${PREFIX}")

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
  message(FATAL_ERROR "Building the distribution in ${DISTRIBUTION} failed (${result}). "
                      "Run \"WINEPREFIX=$(mktemp -d) ${SETUP} -b\" on a display to see the setup program's message.")
endif()
