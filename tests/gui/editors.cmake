kx_add_test(editors_gui_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_gui_test.cpp
  LIBS kx_controls tk_editors tk_app)
