kx_add_test(mainwindow_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow_test.cpp
            LIBS kx_console kx_test_dialogs)
# The window and the grid at a device pixel ratio of 2.
kx_add_test(scale2_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/scale2_test.cpp
            LIBS kx_console kx_test_dialogs)
