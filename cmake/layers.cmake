# A text form file (*.dfm) beside a unit is compiled in: each becomes the header
# <root>/<dir>/<name>.dfm.h under the build's generated/ folder, holding forms::<name>.
function(sonabird_embed_forms target root dir)
  file(GLOB forms CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/${dir}/*.dfm)
  foreach(form IN LISTS forms)
    get_filename_component(name ${form} NAME)
    set(out ${CMAKE_BINARY_DIR}/generated/${root}/${dir}/${name}.h)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${form} -DOUTPUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/embed_form.cmake
      DEPENDS ${form} ${CMAKE_SOURCE_DIR}/cmake/embed_form.cmake
      COMMENT "Embedding form ${name}")
    target_sources(${target} PRIVATE ${out})
  endforeach()
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated/${root})
endfunction()

# Each layer is one static library made of every .cpp in its folder, so adding a
# unit needs no edit here. Layers with no sources yet are skipped.
function(sonabird_layer target dir)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  sonabird_embed_forms(${target} src ${dir})
  foreach(dep IN LISTS L_DEPS)
    if(TARGET ${dep} OR dep MATCHES "::")
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# One GoogleTest program per layer from every *_test.cpp in tests/<dir>.
function(sonabird_tests layer dir)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  if(NOT srcs OR NOT TARGET ${layer})
    return()
  endif()
  set(exe tests_${layer})
  add_executable(${exe} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${exe} PRIVATE ${layer} ${T_DEPS} GTest::gtest GTest::gmock)
  sonabird_embed_forms(${exe} tests ${dir})
  target_compile_definitions(${exe} PRIVATE
    SONABIRD_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SONABIRD_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
