# The console program through the desktop's accessibility bus (AT-SPI), read
# by a pyatspi script under Xvfb with private buses.
kx_add_test(console_atspi_e2e_test GUI TIMEOUT 300
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_atspi_test.cpp
            LIBS kx_utils kx_test_server_support)
target_compile_definitions(console_atspi_e2e_test PRIVATE
  KX_CONSOLE_PATH="$<TARGET_FILE:KXAppStatusController>"
  KX_ATSPI_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/atspi_console.py")
add_dependencies(console_atspi_e2e_test KXAppStatusController)
