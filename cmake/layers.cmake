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

# ---- Precompiled headers ----
# Parsing the standard headers (and gtest's) took about as long as generating the code
# of a unit, once in every unit: each set below is parsed once per kind of flags instead.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which shows a missing #include.
# Qt's headers are not among them: a unit that includes one refers to Qt's version tag, and
# a precompiled one would lay that reference on the class library's units that use no Qt.
set(SONABIRD_STD_PCH <algorithm> <array> <cstdint> <cstdio> <cstring> <filesystem> <functional> <map>
    <memory> <optional> <string> <string_view> <utility> <vector>)
set(SONABIRD_TEST_PCH <gtest/gtest.h> <fstream>)
# A header compiled with one set of code generation flags is refused (and silently parsed
# again) under another; say so instead.
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Winvalid-pch>)

# TRUE in OUT when TARGET links Qt, which brings -fPIC: a precompiled header made without
# it cannot serve such a target, nor one made with it a target without.
function(sonabird_links_qt target out)
  set(result FALSE)
  get_target_property(type ${target} TYPE)
  set(libs)
  foreach(prop INTERFACE_LINK_LIBRARIES LINK_LIBRARIES)
    if(NOT (type STREQUAL "INTERFACE_LIBRARY" AND prop STREQUAL "LINK_LIBRARIES"))
      get_target_property(l ${target} ${prop})
      if(l)
        list(APPEND libs ${l})
      endif()
    endif()
  endforeach()
  foreach(lib IN LISTS libs)
    if(lib MATCHES "^Qt6::")
      set(result TRUE)
    elseif(TARGET ${lib} AND NOT lib MATCHES "::")
      sonabird_links_qt(${lib} sub)
      if(sub)
        set(result TRUE)
      endif()
    endif()
    if(result)
      break()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The first target of each kind of flags (KIND plus whether it links Qt) compiles HEADERS;
# later ones of the same kind use what it made.
function(sonabird_precompile target kind)
  sonabird_links_qt(${target} qt)
  set(key SONABIRD_PCH_${kind}_${qt})
  get_property(holder GLOBAL PROPERTY ${key})
  if(holder)
    target_precompile_headers(${target} REUSE_FROM ${holder})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY ${key} ${target})
  endif()
endfunction()

# TRUE in OUT when FILE, a unit or header of src/, reaches Qt: it includes a Qt header, a
# header of src/ that reaches Qt, or the header of a unit that does.
function(sonabird_reaches_qt file out)
  set(key SONABIRD_REACHES_QT_${file})
  get_property(known GLOBAL PROPERTY ${key} SET)
  if(known)
    get_property(result GLOBAL PROPERTY ${key})
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  # Taken as FALSE while it is looked at, so that a cycle of includes ends.
  set_property(GLOBAL PROPERTY ${key} FALSE)
  set(result FALSE)
  file(STRINGS ${file} includes REGEX "^#include [<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include <Q")
      set(result TRUE)
    elseif(line MATCHES "^#include \"(.+)\\.h\"")
      set(stem ${CMAKE_SOURCE_DIR}/src/${CMAKE_MATCH_1})
      foreach(next ${stem}.h ${stem}.cpp)
        if(EXISTS ${next} AND NOT next STREQUAL file)
          sonabird_reaches_qt(${next} result)
        endif()
        if(result)
          break()
        endif()
      endforeach()
    endif()
    if(result)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY ${key} ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Each layer is one static library made of every .cpp in its folder, so adding a
# unit needs no edit here. Layers with no sources yet are skipped. The units are compiled
# in groups of eight (one unit including the others), so that the headers and the inline
# code they share are compiled once a group; file-local names must differ across a layer.
# A group holds units that reach Qt or units that do not, never both: a program links a
# whole group when it needs one of its units, and one that needs no Qt (the compressor's
# and the net location's tools) then neither links nor loads it.
# SEPARATE_UNITS compiles a layer's units one by one.
function(sonabird_layer target dir)
  cmake_parse_arguments(L "SEPARATE_UNITS" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  if(NOT L_SEPARATE_UNITS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set(units_qt)
    set(units_plain)
    foreach(src IN LISTS srcs)
      sonabird_reaches_qt(${src} qt)
      if(qt)
        list(APPEND units_qt ${src})
      else()
        list(APPEND units_plain ${src})
      endif()
    endforeach()
    # Each kind in as few groups of up to eight as it needs, of even sizes.
    foreach(kind qt plain)
      list(LENGTH units_${kind} n)
      if(n EQUAL 0)
        continue()
      endif()
      math(EXPR groups "(${n} + 7) / 8")
      math(EXPR size "(${n} + ${groups} - 1) / ${groups}")
      set(i 0)
      foreach(src IN LISTS units_${kind})
        math(EXPR group "${i} / ${size}")
        set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${kind}_${group})
        math(EXPR i "${i} + 1")
      endforeach()
    endforeach()
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  sonabird_embed_forms(${target} src ${dir})
  foreach(dep IN LISTS L_DEPS)
    if(TARGET ${dep} OR dep MATCHES "::")
      target_link_libraries(${target} PUBLIC ${dep})
    endif()
  endforeach()
  sonabird_precompile(${target} layer ${SONABIRD_STD_PCH})
endfunction()

# ---- Tests ----
# Every CTest name starts with the layer: <layer>.<Suite>.<Test> for a GoogleTest case,
# <layer>.<what>_<check> for an outside check. Suites named *ForOutsideCheck only write
# files for an outside check: they run as its setup step, never on their own.

# What every GoogleTest program has: the test folders on its include path, the build's
# folders, and tests/support/test_main.cpp. That unit is compiled once for the programs
# with Qt and once for those without; its target makes their precompiled headers. The
# test units are compiled in groups of eight, as a layer's are: names in a test file's
# anonymous namespace must differ from those of the other test files of its folder.
function(sonabird_test_program exe)
  set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_link_libraries(${exe} PRIVATE GTest::gtest)
  sonabird_links_qt(${exe} qt)
  set(main sonabird_test_main_qt_${qt})
  set(defs SONABIRD_SOURCE_DIR="${CMAKE_SOURCE_DIR}" SONABIRD_BINARY_DIR="${CMAKE_BINARY_DIR}"
           SONABIRD_PYTHON="${SONABIRD_SYSTEM_PYTHON}")
  if(NOT TARGET ${main})
    add_library(${main} OBJECT ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
    target_include_directories(${main} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${main} PRIVATE platform_win GTest::gtest)
    if(qt)
      target_link_libraries(${main} PRIVATE Qt6::Widgets)
    endif()
    target_compile_definitions(${main} PRIVATE ${defs})
    target_precompile_headers(${main} PRIVATE ${SONABIRD_STD_PCH} ${SONABIRD_TEST_PCH})
  endif()
  target_sources(${exe} PRIVATE $<TARGET_OBJECTS:${main}>)
  target_precompile_headers(${exe} REUSE_FROM ${main})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${exe} PRIVATE ${defs})
endfunction()

# One GoogleTest program per layer from every *_test.cpp in tests/<dir>.
function(sonabird_tests layer dir)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*_test.cpp)
  if(NOT srcs OR NOT TARGET ${layer})
    return()
  endif()
  set(exe tests_${layer})
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${layer} ${T_DEPS} GTest::gmock)
  sonabird_test_program(${exe})
  sonabird_embed_forms(${exe} tests ${dir})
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
