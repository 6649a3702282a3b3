# The window against the test server with faults injected at each point where
# the console talks to the database (one CTest case per cell of the matrix).
kx_add_test(faults_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)
