# The grid family without a database: registration, factories, access
# flags, option defaults from forms, select-all, hints, focus, the model.
kx_add_test(grid_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/grid_test.cpp
  LIBS kx_grid kx_test_dialogs Qt6::Test)
