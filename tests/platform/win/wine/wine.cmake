# The registry beside Wine's own server. One program and one CTest entry, so that its
# tests share one prefix: Wine takes long to make one.
set(_wine_dir ${CMAKE_CURRENT_LIST_DIR})
set(_sleeper ${CMAKE_BINARY_DIR}/fixtures/wine/sleeper.exe)
add_custom_command(OUTPUT ${_sleeper}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fixtures/wine
  COMMAND ${SONABIRD_MINGW64} -nostdlib -nostartfiles -s -e entry -o ${_sleeper} ${_wine_dir}/sleeper.c -lkernel32
  DEPENDS ${_wine_dir}/sleeper.c
  COMMENT "Building fixture wine/sleeper.exe" VERBATIM)
set(_selfreg ${CMAKE_BINARY_DIR}/fixtures/wine/selfreg.dll)
add_custom_command(OUTPUT ${_selfreg}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fixtures/wine
  COMMAND ${SONABIRD_MINGW64} -shared -nostdlib -nostartfiles -s -e entry -o ${_selfreg} ${_wine_dir}/selfreg.c
          -ladvapi32 -lkernel32
  DEPENDS ${_wine_dir}/selfreg.c
  COMMENT "Building fixture wine/selfreg.dll" VERBATIM)
set(_dying ${CMAKE_BINARY_DIR}/fixtures/wine/dying.dll)
add_custom_command(OUTPUT ${_dying}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fixtures/wine
  COMMAND ${SONABIRD_MINGW64} -shared -nostdlib -nostartfiles -s -e entry -o ${_dying} ${_wine_dir}/dying.c
          -lkernel32
  DEPENDS ${_wine_dir}/dying.c
  COMMENT "Building fixture wine/dying.dll" VERBATIM)
add_custom_target(wine_fixtures ALL DEPENDS ${_sleeper} ${_selfreg} ${_dying})

add_executable(tests_platform_win_wine ${_wine_dir}/registry_wine_test.cpp)
target_link_libraries(tests_platform_win_wine PRIVATE platform_win)
sonabird_test_program(tests_platform_win_wine)
add_dependencies(tests_platform_win_wine wine_fixtures)
add_test(NAME platform_win.wine_registry COMMAND tests_platform_win_wine)
# COST: started first on a fresh clone, beside the short tests (see tests/product/extra.cmake).
set_tests_properties(platform_win.wine_registry PROPERTIES LABELS wine TIMEOUT 900 COST 400)
