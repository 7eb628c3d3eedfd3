# Checks of the archive format against a reader and writer written apart in Python.
if(TARGET compressor)
  add_executable(kc_tool ${CMAKE_CURRENT_LIST_DIR}/kc_tool.cpp)
  target_link_libraries(kc_tool PRIVATE compressor)
  sonabird_outside_check(compressor archives read_and_written_by_python
    SCRIPT ${CMAKE_CURRENT_LIST_DIR}/interop_test.py ARGS --tool $<TARGET_FILE:kc_tool>)
endif()
