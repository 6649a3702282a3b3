# The window's two lists, built from the grid family in the window's form,
# against the loopback test server through the real ODBC driver.
kx_add_test(grid_lists_e2e GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_lists_test.cpp
  LIBS kx_grid kx_data tk_db kx_test_server_support kx_test_dialogs Qt6::Test
  TIMEOUT 180)
target_compile_definitions(grid_lists_e2e PRIVATE
  KX_MAIN_FORM="${CMAKE_SOURCE_DIR}/console/kxMain.form.json")
