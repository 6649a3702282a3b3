# The sessions list as the administrator works with it: the place kept
# through every reopening (console_place), the context menu at scale 1 and 2
# (console_menu), copying, exporting and F5 (console_copy).
kx_add_test(console_place_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_place_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)

# The sessions list's context menu, at scale 1 and at a device pixel ratio of 2.
foreach(scale 1 2)
  set(menu_test console_menu_e2e_test)
  if(scale EQUAL 2)
    set(menu_test console_menu_scale2_e2e_test)
  endif()
  kx_add_test(${menu_test} GUI TIMEOUT 300
              SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_menu_test.cpp
                      ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                      ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
              LIBS kx_console kx_test_dialogs kx_test_server_support)
  if(scale EQUAL 2)
    target_compile_definitions(${menu_test} PRIVATE KX_SCALE2)
  endif()
endforeach()

# The sessions list copied, exported as CSV and refreshed with F5.
kx_add_test(console_copy_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_copy_test.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.h
                    ${CMAKE_CURRENT_LIST_DIR}/ConsoleFixture.cpp
            LIBS kx_console kx_test_dialogs kx_test_server_support)
