# Run after a test program is built (cmake -P): lists its tests with the source file
# each is written in and writes a CTest script giving LABELS to the tests of FILES.
#   EXECUTABLE  the GoogleTest program
#   FILES       the source files whose tests get the labels, separated by "|"
#   LABELS      the labels, separated by "|"
#   OUTPUT      the CTest script to write
#   TEST_LIST   the variable in which test discovery lists the program's tests
cmake_minimum_required(VERSION 3.22)
foreach(var EXECUTABLE FILES LABELS OUTPUT TEST_LIST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "label_tests.cmake: ${var} is not set")
  endif()
endforeach()

string(REPLACE "|" ";" FILES "${FILES}")
string(REPLACE "|" ";" LABELS "${LABELS}")
set(listing "${OUTPUT}.json")
execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests "--gtest_output=json:${listing}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT EXISTS "${listing}")
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${rc}): ${err}")
endif()
file(READ "${listing}" json)
file(REMOVE "${listing}")

set(names "")
set(files_seen "")
string(JSON suites LENGTH "${json}" testsuites)
math(EXPR last_suite "${suites} - 1")
foreach(s RANGE ${last_suite})
  string(JSON suite GET "${json}" testsuites ${s} name)
  string(JSON tests LENGTH "${json}" testsuites ${s} testsuite)
  math(EXPR last_test "${tests} - 1")
  foreach(t RANGE ${last_test})
    string(JSON file GET "${json}" testsuites ${s} testsuite ${t} file)
    if(NOT file IN_LIST FILES)
      continue()
    endif()
    string(JSON test GET "${json}" testsuites ${s} testsuite ${t} name)
    # Parameterised tests get other names from test discovery: refuse rather than miss them.
    string(JSON param ERROR_VARIABLE no_param GET "${json}" testsuites ${s} testsuite ${t} value_param)
    string(JSON type ERROR_VARIABLE no_type GET "${json}" testsuites ${s} testsuite ${t} type_param)
    if(NOT no_param OR NOT no_type)
      message(FATAL_ERROR "${file}: ${suite}.${test} is parameterised; labelled files hold plain tests only")
    endif()
    list(APPEND names "${suite}.${test}")
    list(APPEND files_seen "${file}")
  endforeach()
endforeach()

# A labelled file without a single test has lost its tests to another file.
foreach(file IN LISTS FILES)
  if(NOT file IN_LIST files_seen)
    message(FATAL_ERROR "${EXECUTABLE} holds no test written in ${file}")
  endif()
endforeach()

# CTest ignores properties set on a test it does not know: a name that discovery
# spelled otherwise would quietly lose its labels, so the script checks every name.
set(script "# Written by label_tests.cmake after each build of ${EXECUTABLE}.\nset(qv_labelled")
foreach(name IN LISTS names)
  string(APPEND script "\n    [==[${name}]==]")
endforeach()
string(APPEND script ")
foreach(name IN LISTS qv_labelled)
  list(FIND ${TEST_LIST} \"\${name}\" at)
  if(at EQUAL -1)
    message(FATAL_ERROR \"${EXECUTABLE}: no test \${name} to label ${LABELS}\")
  endif()
endforeach()
set_tests_properties(\${qv_labelled} PROPERTIES LABELS \"${LABELS}\")
")
file(WRITE "${OUTPUT}" "${script}")
