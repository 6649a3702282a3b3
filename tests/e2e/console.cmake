kx_add_test(console_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_e2e_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)
