# Checks of the archive format against a reader and writer written apart in Python.
if(TARGET compressor)
  add_executable(kc_tool ${CMAKE_CURRENT_LIST_DIR}/kc_tool.cpp)
  target_link_libraries(kc_tool PRIVATE compressor)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME compressor.python_interop
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/interop_test.py
                     --tool $<TARGET_FILE:kc_tool>)
  endif()
endif()
