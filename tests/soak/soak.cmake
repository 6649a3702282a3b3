# The soak: the window against the test server for a given time, a seeded
# random sequence of clicks, ticks, other clients' writes and server faults,
# with the invariants checked after every step. CTest runs a short one;
# scripts/soak SECONDS [SEED] runs (and replays) longer ones.
kx_add_test(soak_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/Soak.h
                    ${CMAKE_CURRENT_LIST_DIR}/Soak.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/SoakChecks.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/SoakDialogs.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/SoakResources.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/SoakPlan.h
                    ${CMAKE_CURRENT_LIST_DIR}/SoakPlan.cpp
                    ${CMAKE_SOURCE_DIR}/tests/e2e/ConsoleFaults.h
                    ${CMAKE_SOURCE_DIR}/tests/e2e/ConsoleFixture.h
                    ${CMAKE_SOURCE_DIR}/tests/e2e/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)
target_include_directories(soak_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
