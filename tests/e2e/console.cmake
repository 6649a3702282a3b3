kx_add_test(console_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_e2e_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)

kx_add_test(client_sim_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/client_sim_e2e_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)
target_compile_definitions(client_sim_e2e_test PRIVATE
  KX_CLIENT_SIM_PATH="$<TARGET_FILE:client-sim>")
add_dependencies(client_sim_e2e_test client-sim)
# The connection as installations meet it (credentials, code page, sign-on,
# look-alike entries, closing) and the dialogs on a busy desktop.
kx_add_test(console_connection_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_connection_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support tk_system)
kx_add_test(console_dialogs_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_dialogs_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)

kx_add_test(chooser_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/chooser_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)

kx_add_test(locale_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/locale_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)
