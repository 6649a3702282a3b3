kx_add_test(mainwindow_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow_test.cpp
            LIBS kx_console kx_test_dialogs)
