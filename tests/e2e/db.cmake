# The data module and the database components against the loopback test
# server, through the real ODBC driver. GUI: the data module shows real
# "Error" boxes, which the tests answer.
kx_add_test(db_e2e_test GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_e2e_test.cpp
  LIBS kx_data tk_db tk_app kx_test_server_support kx_test_dialogs Qt6::Widgets)
target_compile_definitions(db_e2e_test PRIVATE KXDBINI_PATH="$<TARGET_FILE:kxdbini>")
add_dependencies(db_e2e_test kxdbini)
