# The test server's TLS as SQL Server speaks it, through the real FreeTDS
# driver (GnuTLS) and raw sockets; certificates made at run time.
kx_add_test(testserver_tls_e2e
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/testserver_tls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_tls_wire.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_tls_verify.cpp
    ${CMAKE_CURRENT_LIST_DIR}/testserver_views.cpp
  LIBS kx_test_server_support kx_test_tls_support
  TIMEOUT 180)
target_compile_definitions(testserver_tls_e2e PRIVATE
  KX_TDS_TESTSERVER_FOR_TESTS="$<TARGET_FILE:tds-testserver>")
