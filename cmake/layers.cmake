# Each file matching PATTERN in <root>/<dir> becomes, through the script cmake/SCRIPT,
# the header <root>/<dir>/<name>.h under the build's generated/ folder.
function(sonabird_embed_files target root dir pattern script)
  file(GLOB inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/${dir}/${pattern})
  foreach(input IN LISTS inputs)
    get_filename_component(name ${input} NAME)
    set(out ${CMAKE_BINARY_DIR}/generated/${root}/${dir}/${name}.h)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/${script}
      DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/${script}
      COMMENT "Embedding ${name}")
    target_sources(${target} PRIVATE ${out})
  endforeach()
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated/${root})
endfunction()

# A text form file (*.dfm) beside a unit is compiled in: each becomes the header
# <root>/<dir>/<name>.dfm.h under the build's generated/ folder, holding forms::<name>.
function(sonabird_embed_forms target root dir)
  sonabird_embed_files(${target} ${root} ${dir} "*.dfm" embed_form.cmake)
endfunction()

# The text files (*.txt) in <root>/<dir> are compiled in byte for byte: each becomes the
# header <dir>/<name>.txt.h under the build's generated/ folder, holding texts::<name>.
function(sonabird_embed_texts target root dir)
  sonabird_embed_files(${target} ${root} ${dir} "*.txt" embed_text.cmake)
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

# ---- Tests ----
# Every CTest name starts with the layer: <layer>.<Suite>.<Test> for a GoogleTest case,
# <layer>.<what>_<check> for an outside check. Suites named *ForOutsideCheck only write
# files for an outside check: they run as its setup step, never on their own.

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
    SONABIRD_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SONABIRD_BINARY_DIR="${CMAKE_BINARY_DIR}"
    SONABIRD_PYTHON="${SONABIRD_SYSTEM_PYTHON}")
  add_dependencies(${exe} pe_fixtures)
  include(GoogleTest)
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 TEST_PREFIX ${layer}. TEST_FILTER -*ForOutsideCheck.*
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# An outside check: SCRIPT run by the system's Python with ARGS, as the test
# <layer>.<what>_<check>. With EXPORT <suite>, the test <layer>.<what>_export first runs
# that suite of the layer's test program to write files into the folder named by
# SONABIRD_EXPORT_DIR, and the script gets that folder as its last argument.
function(sonabird_outside_check layer what check)
  cmake_parse_arguments(C "" "SCRIPT;EXPORT" "ARGS" ${ARGN})
  set(name ${layer}.${what}_${check})
  set(args ${C_ARGS})
  if(C_EXPORT)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/exports/${layer}/${what})
    add_test(NAME ${layer}.${what}_export
      COMMAND ${CMAKE_COMMAND} -E env SONABIRD_EXPORT_DIR=${dir} QT_QPA_PLATFORM=offscreen
              $<TARGET_FILE:tests_${layer}> --gtest_filter=${C_EXPORT}.*)
    set_tests_properties(${layer}.${what}_export PROPERTIES FIXTURES_SETUP ${name})
    list(APPEND args ${dir})
  endif()
  add_test(NAME ${name} COMMAND ${SONABIRD_SYSTEM_PYTHON} ${C_SCRIPT} ${args})
  # Helpers the checks share live in tests/support.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR}/tests/support")
  if(C_EXPORT)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name})
  endif()
endfunction()

# A PE fixture under <build>/fixtures/<group>/<name>, built with mingw-w64 from SOURCES
# (the bare entry point when none) and, with RC, a resource script. BITS 32 or 64;
# DLL for a library; PLAIN_EXPORTS for export names without the stdcall decoration.
# All of them make the target pe_fixtures.
function(sonabird_pe_fixture group name)
  cmake_parse_arguments(F "DLL;PLAIN_EXPORTS" "BITS;RC" "SOURCES" ${ARGN})
  if(F_BITS EQUAL 32)
    set(windres ${SONABIRD_WINDRES32})
    set(cc ${SONABIRD_MINGW32})
    set(entry _entry)
  else()
    set(windres ${SONABIRD_WINDRES64})
    set(cc ${SONABIRD_MINGW64})
    set(entry entry)
  endif()
  set(flags -nostdlib -nostartfiles -s -e ${entry})
  if(F_DLL)
    list(APPEND flags -shared)
  endif()
  if(F_PLAIN_EXPORTS)
    list(APPEND flags -Wl,--kill-at)
  endif()
  if(NOT F_SOURCES)
    set(F_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/pe_entry.c)
  endif()
  set(out_dir ${CMAKE_BINARY_DIR}/fixtures/${group})
  file(MAKE_DIRECTORY ${out_dir})
  set(target ${out_dir}/${name})
  set(inputs ${F_SOURCES})
  set(resource_step)
  if(F_RC)
    set(res ${out_dir}/${name}.res.o)
    set(resource_step COMMAND ${windres} -O coff -o ${res} ${F_RC})
    list(APPEND inputs ${res})
  endif()
  add_custom_command(OUTPUT ${target}
    ${resource_step}
    COMMAND ${cc} ${flags} -o ${target} ${inputs}
    DEPENDS ${F_SOURCES} ${F_RC}
    COMMENT "Building fixture ${group}/${name}" VERBATIM)
  set_property(GLOBAL APPEND PROPERTY SONABIRD_PE_FIXTURES ${target})
  set_property(GLOBAL APPEND PROPERTY SONABIRD_PE_FIXTURES_${group} ${target})
endfunction()
