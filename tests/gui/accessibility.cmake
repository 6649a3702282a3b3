# The control library as assistive technology reads it: names from labels,
# named drop-down buttons, buttons clicked through their accessible action.
kx_add_test(controls_accessibility_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls_accessibility_test.cpp
  LIBS kx_grid kx_controls tk_editors tk_app kx_test_dialogs kx_test_accessible)
