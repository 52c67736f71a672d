# kv_add_test(NAME name SOURCES a.cpp ... LIBS lib ... LABELS unit|sim|gui [TIMEOUT seconds] [ENVIRONMENT K=V ...]
#             [FILTER gtest-filter])
#
# Builds one GoogleTest executable and registers it with CTest as a single test, so that a test
# binary's own fixtures (pseudo-terminals, simulator processes, a QApplication) are set up once.
# FILTER runs only the matching cases (--gtest_filter); kv_add_test_cases registers others of the
# same executable as a test of their own, for instance to label a slow one.
function(kv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;FILTER" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  kv_add_test_cases(NAME ${T_NAME} EXECUTABLE ${T_NAME} FILTER "${T_FILTER}" LABELS ${T_LABELS}
    TIMEOUT "${T_TIMEOUT}" ENVIRONMENT ${T_ENVIRONMENT})
endfunction()

# kv_add_test_cases(NAME name EXECUTABLE target LABELS ... [FILTER gtest-filter] [TIMEOUT seconds]
#                   [ENVIRONMENT K=V ...])
#
# Registers (some cases of) a test executable built by kv_add_test as a CTest test.
function(kv_add_test_cases)
  cmake_parse_arguments(T "" "NAME;EXECUTABLE;TIMEOUT;FILTER" "LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(T_FILTER)
    add_test(NAME ${T_NAME} COMMAND ${T_EXECUTABLE} --gtest_filter=${T_FILTER})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_EXECUTABLE})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "KELPVANE_PORTS=/nonexistent/kelpvane-test-port;QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/no-config;${T_ENVIRONMENT}")
endfunction()
