# Encrypted connections per catalogue entry through the data module, the real
# driver manager and FreeTDS, against the test server's encryption modes;
# certificates made at run time.
kx_add_test(encrypted_connections_e2e_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/encrypted_connections_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encrypted_connections_wire_test.cpp
  LIBS kx_data tk_db tk_app kx_test_server_support kx_test_tls_support
  TIMEOUT 300)
target_compile_definitions(encrypted_connections_e2e_test PRIVATE
  KXDBINI_PATH="$<TARGET_FILE:kxdbini>")
add_dependencies(encrypted_connections_e2e_test kxdbini)
# A program of its own: it starts with the site's FREETDSCONF.
kx_add_test(encrypted_connections_site_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/encrypted_connections_site_test.cpp
  LIBS kx_data tk_db tk_app kx_test_server_support kx_test_tls_support)
# The console's reports and its window over TLS.
kx_add_test(console_encryption_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_encryption_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support kx_test_tls_support)
# kxstatus check's transport against the test server's encryption modes.
kx_add_test(kxstatus_transport_e2e_test TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/kxstatus_transport_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.cpp
            LIBS kx_utils kx_test_server_support kx_test_tls_support Qt6::Core)
target_compile_definitions(kxstatus_transport_e2e_test PRIVATE
  KXSTATUS_PATH="$<TARGET_FILE:kxstatus>")
add_dependencies(kxstatus_transport_e2e_test kxstatus)
