# The loopback SQL Server stand-in, seen through the real FreeTDS ODBC driver.
kx_add_test(testserver_e2e
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/testserver_login.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_sql.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_transactions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_faults.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_catalog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_infoschema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_permissions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_protocol.cpp
  LIBS kx_test_server_support
  TIMEOUT 180)
target_compile_definitions(testserver_e2e PRIVATE
  KX_TDS_TESTSERVER_FOR_TESTS="$<TARGET_FILE:tds-testserver>")
