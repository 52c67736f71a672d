# kv_add_test(NAME name SOURCES a.cpp ... LIBS lib ... LABELS unit|sim|gui [TIMEOUT seconds] [ENVIRONMENT K=V ...]
#             [ARGS argument ...])
#
# Builds one GoogleTest executable and registers it with CTest as a single test, so that a test
# binary's own fixtures (pseudo-terminals, simulator processes, a QApplication) are set up once.
# ARGS are passed to the executable (a --gtest_filter, say).
function(kv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;ARGS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "KELPVANE_PORTS=/nonexistent/kelpvane-test-port;QT_QPA_PLATFORM=offscreen;${T_ENVIRONMENT}")
endfunction()
