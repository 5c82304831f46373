# duoflect_suite_tests(<target> [FILTER <gtest filter>] TIMEOUT <s> PROCESSORS <n>
#                      [COST <n>] [LABELS <label>])
# Registers one CTest test per GoogleTest suite of <target> (only the cases the
# filter selects), listed after each link like gtest_discover_tests. A
# sanitizer build spends about a quarter of a CPU-second starting each process
# and checking it for leaks at exit, which for cases that take a few
# milliseconds is most of their cost; a suite's cases share one process. A
# suite's COST is its number of cases, so that long suites start first.
set(DUOFLECT_SUITE_LISTER ${CMAKE_CURRENT_LIST_DIR}/ListSuiteTests.cmake)

function(duoflect_suite_tests target)
  cmake_parse_arguments(ARG "" "FILTER;TIMEOUT;PROCESSORS;COST;LABELS" "" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${ARG_PROCESSORS}.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${ARG_PROCESSORS}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
      "-DTEST_FILTER=${ARG_FILTER}"
      -D TEST_TIMEOUT=${ARG_TIMEOUT}
      -D TEST_PROCESSORS=${ARG_PROCESSORS}
      -D TEST_COST=${ARG_COST}
      -D TEST_LABELS=${ARG_LABELS}
      -D LIST_FILE=${list_file}
      -P ${DUOFLECT_SUITE_LISTER}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\nelse()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
