# SPDX-License-Identifier: BSD-2-Clause-Patent
# Registers a GoogleTest program's tests with CTest, one process per test suite
# instead of one per test: each process starts the sanitizers' runtime and the
# program's static state, which for the unit tests' few hundred short tests costs more
# than the tests. A value-parameterized test keeps one process per value, as each value
# is usually a whole board story of its own (and a suite of them would run them all
# one after the other on one core). Failures still show by name: the entry is named
# for its suite, and its output lists each failing test.
#
#   include(GTestSuites)
#   memhooks_gtest_suites(TARGET LABEL)
#
# As gtest_discover_tests does, the list is read from the program after each build
# (--gtest_list_tests), so a new test joins its suite's entry with no CMake change.

function(memhooks_gtest_suites target label)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D OUTPUT=${tests_file} -D LABEL=${label} -D
            TARGET=${target} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS \"${tests_file}\")\n  include(\"${tests_file}\")\nelse()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Script mode: list the program's tests and write the CTest entries.
if(CMAKE_SCRIPT_MODE_FILE AND PROGRAM)
  execute_process(COMMAND ${PROGRAM} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status
                  TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(out "")
  set(suite "")
  set(suite_pending FALSE)
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    # "Suite." or "Prefix/Suite.  # TypeParam = ..." opens a suite; "  Name" or
    # "  Name/Value  # GetParam() = ..." is one of its tests.
    string(REGEX REPLACE "  #.*$" "" line "${line}")
    if(NOT line MATCHES "^ ")
      string(REGEX REPLACE "\\.$" "" suite "${line}")
      set(suite_pending TRUE)
      continue()
    endif()
    string(STRIP "${line}" test)
    if(test MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    if(test MATCHES "/")
      # One value of a parameterized test.
      set(name "${suite}.${test}")
      string(APPEND out "add_test([=[${name}]=] \"${PROGRAM}\" [=[--gtest_filter=${name}]=])\n"
             "set_tests_properties([=[${name}]=] PROPERTIES LABELS ${LABEL} "
             "SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n")
    elseif(suite_pending)
      set(suite_pending FALSE)
      string(APPEND out "add_test([=[${suite}]=] \"${PROGRAM}\" [=[--gtest_filter=${suite}.*]=])\n"
             "set_tests_properties([=[${suite}]=] PROPERTIES LABELS ${LABEL})\n")
    endif()
  endforeach()
  file(WRITE ${OUTPUT}.new "${out}")
  file(RENAME ${OUTPUT}.new ${OUTPUT})
endif()
