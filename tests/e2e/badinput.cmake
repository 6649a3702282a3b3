# Logins of every awkward shape through the real workflow and dialog, the
# request log as the proof of what was sent; no password shown or logged; the
# catalogue file left as it was.
kx_add_test(badinput_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/badinput_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)
