kx_add_test(db_utils_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_utils_test.cpp
  LIBS kx_utils)
kx_add_test(db_components_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_components_test.cpp
  LIBS kx_data tk_db)
kx_add_test(db_kxdbini_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_kxdbini_test.cpp
  LIBS kx_utils tk_ini)
add_dependencies(db_kxdbini_test kxdbini)
target_compile_definitions(db_kxdbini_test PRIVATE KXDBINI_PATH="$<TARGET_FILE:kxdbini>")
kx_add_test(db_transport_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_transport_test.cpp
  LIBS tk_db)
