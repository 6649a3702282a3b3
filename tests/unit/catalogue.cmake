kx_add_test(catalogue_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalogue_test.cpp LIBS kx_data)
