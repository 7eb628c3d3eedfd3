# The program tests start the programs themselves.
if(TARGET tests_programs)
  add_dependencies(tests_programs restart uninstall_native uninstall_exe)
endif()
