# Registers the GoogleTest cases of a test program with CTest. A case whose suite name ends
# in "Slow" (TEST(TAccuracySlow, ...), also parameterised and typed suites) carries the label
# `slow`: `ctest -LE slow` runs the everyday set in seconds, a plain `ctest` (CI) runs all.
# Give a case that takes more than about a second of CPU a suite of that kind.
function(tavolimbra_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "-*Slow.*:*Slow/*"
                       ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_FILTER "*Slow.*:*Slow/*"
                       PROPERTIES LABELS slow ${ARGN})
endfunction()

# A GoogleTest program of the test tree: tavolimbra_test_program(NAME SOURCES ... LIBRARIES
# ...) builds NAME from SOURCES with gtest_main and LIBRARIES, sees tests/ as an include root
# (support/...) and the reference tables through TAVOLIMBRA_REFERENCE_DIR, and registers its
# cases as above.
function(tavolimbra_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    TAVOLIMBRA_REFERENCE_DIR="${PROJECT_SOURCE_DIR}/tests/reference")
  tavolimbra_discover_tests(${name})
endfunction()
