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
