# The data module and the database components against the loopback test
# server, through the real ODBC driver. GUI: the data module shows real
# "Error" boxes, which the tests answer.
kx_add_test(db_e2e_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_e2e_test.cpp
  LIBS kx_data tk_db tk_app kx_test_server_support kx_test_dialogs Qt6::Widgets)
target_compile_definitions(db_e2e_test PRIVATE KXDBINI_PATH="$<TARGET_FILE:kxdbini>")
add_dependencies(db_e2e_test kxdbini)

# Catalogue values of every kind through the real driver manager and driver:
# each signs on as exactly itself or is refused before any attempt; a library
# named in a value is never loaded.
kx_add_test(catalogue_values_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalogue_values_test.cpp
  LIBS kx_data tk_db kx_test_server_support)
target_compile_definitions(catalogue_values_e2e_test PRIVATE
  KX_DM_MARKER_LIB="$<TARGET_FILE:kx_dm_marker>")
add_dependencies(catalogue_values_e2e_test kx_dm_marker)
