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

# The 8.3 names we hand out, beside those Wine shows and resolves.
set(_shortpath ${CMAKE_BINARY_DIR}/fixtures/wine/shortpath.exe)
add_custom_command(OUTPUT ${_shortpath}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fixtures/wine
  COMMAND ${SONABIRD_MINGW64} -nostdlib -nostartfiles -s -e entry -o ${_shortpath} ${_wine_dir}/shortpath.c -lkernel32
  DEPENDS ${_wine_dir}/shortpath.c
  COMMENT "Building fixture wine/shortpath.exe" VERBATIM)
add_custom_target(wine_short_names_fixtures ALL DEPENDS ${_shortpath})
add_executable(tests_platform_win_wine_short_names ${_wine_dir}/short_names_wine_test.cpp)
add_dependencies(tests_platform_win_wine_short_names wine_short_names_fixtures)
target_include_directories(tests_platform_win_wine_short_names PRIVATE ${_wine_dir}/..)
target_link_libraries(tests_platform_win_wine_short_names PRIVATE platform_win)
sonabird_test_program(tests_platform_win_wine_short_names)
add_test(NAME platform_win.wine_short_names COMMAND tests_platform_win_wine_short_names)
set_tests_properties(platform_win.wine_short_names PROPERTIES LABELS wine TIMEOUT 900)
