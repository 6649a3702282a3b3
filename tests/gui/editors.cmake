kx_add_test(editors_gui_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_gui_test.cpp
  LIBS kx_controls tk_editors tk_app)
kx_add_test(editors_input_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_input_test.cpp
  LIBS kx_controls tk_editors tk_app)
kx_add_test(editors_dropdown_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_dropdown_test.cpp
  LIBS kx_controls tk_editors tk_app)
kx_add_test(editors_scale2_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_scale2_test.cpp
  LIBS kx_controls tk_editors tk_app)
kx_add_test(editors_screens_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_screens_test.cpp
  LIBS kx_controls tk_editors tk_app)
target_compile_definitions(editors_screens_test PRIVATE
  KX_TWO_SCREENS="${CMAKE_CURRENT_LIST_DIR}/two_screens.json")
