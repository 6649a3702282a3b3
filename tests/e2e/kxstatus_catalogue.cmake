# kxstatus on catalogues that are hostile or unreadable, and on entries that
# cannot connect: what it refuses, what it says, and that it never shows a
# password.
kx_add_test(kxstatus_catalogue_e2e_test TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/kxstatus_catalogue_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/KxStatusFixture.cpp
            LIBS kx_utils kx_test_server_support Qt6::Core)
target_compile_definitions(kxstatus_catalogue_e2e_test PRIVATE ${KXSTATUS_TEST_DEFINITIONS}
  KX_DM_MARKER_LIB="$<TARGET_FILE:kx_dm_marker>")
add_dependencies(kxstatus_catalogue_e2e_test kxstatus kxdbini client-sim kx_dm_marker)
