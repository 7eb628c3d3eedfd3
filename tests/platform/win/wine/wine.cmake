# The registry beside Wine's own server. One program and one CTest entry, so that its
# tests share one prefix: Wine takes long to make one.
set(_wine_dir ${CMAKE_CURRENT_LIST_DIR})
# Builds fixtures/wine/<file> from <source> with mingw-w64, no C runtime; the rest are its flags.
function(sonabird_wine_fixture file source)
  set(out ${CMAKE_BINARY_DIR}/fixtures/wine/${file})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fixtures/wine
    COMMAND ${SONABIRD_MINGW64} -nostdlib -nostartfiles -s -e entry -o ${out} ${_wine_dir}/${source} ${ARGN}
    DEPENDS ${_wine_dir}/${source}
    COMMENT "Building fixture wine/${file}" VERBATIM)
endfunction()
sonabird_wine_fixture(sleeper.exe sleeper.c -lkernel32)
sonabird_wine_fixture(selfreg.dll selfreg.c -shared -ladvapi32 -lkernel32)
sonabird_wine_fixture(dying.dll dying.c -shared -lkernel32)
set(_sleeper ${CMAKE_BINARY_DIR}/fixtures/wine/sleeper.exe)
set(_selfreg ${CMAKE_BINARY_DIR}/fixtures/wine/selfreg.dll)
set(_dying ${CMAKE_BINARY_DIR}/fixtures/wine/dying.dll)
add_custom_target(wine_fixtures ALL DEPENDS ${_sleeper} ${_selfreg} ${_dying})

add_executable(tests_platform_win_wine ${_wine_dir}/registry_wine_test.cpp)
target_link_libraries(tests_platform_win_wine PRIVATE platform_win)
sonabird_test_program(tests_platform_win_wine)
add_dependencies(tests_platform_win_wine wine_fixtures)
add_test(NAME platform_win.wine_registry COMMAND tests_platform_win_wine)
# COST: started first on a fresh clone, beside the short tests (see tests/product/extra.cmake).
set_tests_properties(platform_win.wine_registry PROPERTIES LABELS wine TIMEOUT 900 COST 400)

# The 8.3 names we hand out, beside those Wine shows and resolves.
sonabird_wine_fixture(shortpath.exe shortpath.c -lkernel32)
set(_shortpath ${CMAKE_BINARY_DIR}/fixtures/wine/shortpath.exe)
add_custom_target(wine_short_names_fixtures ALL DEPENDS ${_shortpath})
add_executable(tests_platform_win_wine_short_names ${_wine_dir}/short_names_wine_test.cpp)
add_dependencies(tests_platform_win_wine_short_names wine_short_names_fixtures)
target_include_directories(tests_platform_win_wine_short_names PRIVATE ${_wine_dir}/..)
target_link_libraries(tests_platform_win_wine_short_names PRIVATE platform_win)
sonabird_test_program(tests_platform_win_wine_short_names)
add_test(NAME platform_win.wine_short_names COMMAND tests_platform_win_wine_short_names)
set_tests_properties(platform_win.wine_short_names PROPERTIES LABELS wine TIMEOUT 900)
