# kx_add_test(NAME SOURCES ... LIBS ... [GUI] [TIMEOUT s])
# Declares one GoogleTest executable and registers its cases with CTest.
# GUI tests get a QApplication main and the offscreen platform; every test runs
# with a fixed locale so that texts and numbers read the same everywhere. The
# test mains set that environment themselves (tests/support/TestEnvironment.h),
# since discovered tests cannot carry a list of variables.
include(GoogleTest)

function(kx_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE kx_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE kx_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
