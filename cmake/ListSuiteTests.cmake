# Run after a test program links (see SuiteTests.cmake): lists its cases and
# writes one add_test per suite into LIST_FILE.
set(filter_argument)
if(TEST_FILTER)
  set(filter_argument "--gtest_filter=${TEST_FILTER}")
endif()
# The listing exits before any test runs; leaks of static objects are not ours.
set(ENV{ASAN_OPTIONS} "detect_leaks=0:intercept_tls_get_addr=0")
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests ${filter_argument}
  TIMEOUT 60 OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${LIST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${status})")
endif()

# "Suite." lines, each followed by "  Case" lines; either may end in a "  # ..."
# note of its parameter.
set(suites)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(cases_${suite})
  elseif(line MATCHES "^  ([^ ]+)$" AND suite)
    list(APPEND cases_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  list(LENGTH cases_${suite} count)
  set(cost ${count})
  if(TEST_COST)
    set(cost ${TEST_COST})
  endif()
  list(JOIN cases_${suite} ":" cases)
  string(APPEND content
    "add_test([==[${suite}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${cases}]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TEST_TIMEOUT} PROCESSORS ${TEST_PROCESSORS} COST ${cost}")
  if(TEST_LABELS)
    string(APPEND content " LABELS ${TEST_LABELS}")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE "${LIST_FILE}" "${content}")
