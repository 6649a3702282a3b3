kx_add_test(ini_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ini_test.cpp LIBS tk_ini)
kx_add_test(system_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_test.cpp LIBS tk_system)
