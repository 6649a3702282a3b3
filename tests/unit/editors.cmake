kx_add_test(editors_rules_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_rules_test.cpp
  LIBS kx_controls tk_editors tk_app)
