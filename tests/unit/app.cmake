kx_add_test(app_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_test.cpp LIBS tk_app kx_test_dialogs)
