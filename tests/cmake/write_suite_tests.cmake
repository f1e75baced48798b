# Run after a test executable is built: lists its tests and writes one ctest test per test
# suite to CTEST_FILE, each running that suite's tests in one process.
#
#   -D EXECUTABLE=<test program> -D CTEST_FILE=<file to write>
#   [-D EXCLUDE=<gtest pattern>]   tests left to other ctest tests, for example a label's

set(list_filter "")
if(EXCLUDE)
  set(list_filter "--gtest_filter=-${EXCLUDE}")
endif()
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests ${list_filter}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# Value comments of parameterised tests may hold list separators; only suite lines count.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # "Suite." or "Prefix/Suite/0.  # TypeParam = ..." at the line's start; tests are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(filter "${suite}.*")
    if(EXCLUDE)
      string(APPEND filter "-${EXCLUDE}")
    endif()
    string(APPEND content
      "add_test([==[${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
      "list(APPEND glimmerscan_suites [==[${suite}]==])\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
