# kxstatus as a user runs it: the built program as a child process (also on a
# pseudo-terminal), against the loopback test server through the real driver.
set(KXSTATUS_TEST_DEFINITIONS
  KXSTATUS_PATH="$<TARGET_FILE:kxstatus>"
  KXDBINI_PATH="$<TARGET_FILE:kxdbini>"
  KX_CLIENT_SIM_PATH="$<TARGET_FILE:client-sim>"
  KX_SOURCE_DIR_FOR_TESTS="${CMAKE_SOURCE_DIR}")

kx_add_test(kxstatus_e2e_test TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/kxstatus_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/kxstatus_set_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/kxstatus_wait_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/kxstatus_check_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/kxstatus_readme_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/kxstatus_output_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/kxdbini_terminal_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.cpp
            LIBS kx_utils tk_ini kx_test_server_support Qt6::Core)
target_compile_definitions(kxstatus_e2e_test PRIVATE ${KXSTATUS_TEST_DEFINITIONS})
add_dependencies(kxstatus_e2e_test kxstatus kxdbini client-sim)

# The console and kxstatus on one database: the same display of every code,
# the same writes for every status.
kx_add_test(kxstatus_console_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/kxstatus_console_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)
target_compile_definitions(kxstatus_console_e2e_test PRIVATE ${KXSTATUS_TEST_DEFINITIONS})
add_dependencies(kxstatus_console_e2e_test kxstatus)

# kxstatus over several catalogue entries at once: every command, the worst
# exit code, many entries on workers sharing nothing, the plan, the dry run.
kx_add_test(kxstatus_several_e2e_test TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/kxstatus_several_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.cpp
            LIBS kx_utils kx_test_server_support Qt6::Core)
target_compile_definitions(kxstatus_several_e2e_test PRIVATE ${KXSTATUS_TEST_DEFINITIONS})
add_dependencies(kxstatus_several_e2e_test kxstatus)

# The record of every status write in the system journal: from the console's
# clicks and from kxstatus, to a test socket and through libsystemd.
kx_add_test(journal_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)
target_compile_definitions(journal_e2e_test PRIVATE ${KXSTATUS_TEST_DEFINITIONS})
add_dependencies(journal_e2e_test kxstatus)

# Bash completion of kxstatus and kxdbini, run by bash against a catalogue of
# hostile display texts.
kx_add_test(completion_e2e_test TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/completion_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.cpp
            LIBS kx_utils kx_test_server_support Qt6::Core)
target_compile_definitions(completion_e2e_test PRIVATE ${KXSTATUS_TEST_DEFINITIONS}
  KX_COMPLETION_DIR="${CMAKE_BINARY_DIR}/packaging/completion")
add_dependencies(completion_e2e_test kxstatus kxdbini)
