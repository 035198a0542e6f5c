// Every univariate routine against a second, independent transcription of its algorithm
// (tests/reference/univariate_bits.py), to the bit: operation order, single-precision steps,
// constants and switch points, which accuracy tests cannot resolve.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/reference.hpp"
#include "univariate/normal.hpp"
#include "univariate/student.hpp"

namespace {

TEST(ExactResults, MatchTheSecondTranscription) {
  const auto table = tavolimbra::testing::read_reference("univariate_bits.csv");
  ASSERT_EQ(table.rows.size(), 308u);
  // One cache serves the whole table, so routines 6 and 7 run with whatever state earlier rows
  // left in it, across changes of nu.
  tavolimbra::StudentDensityCache cache;
  // Indexed directly by routine number, so slot 0 stays unused. An unknown number cannot index
  // past the end, because FAIL() returns from the test before the increment.
  int counts[8] = {};
  for (const auto& row : table.rows) {
    // Columns are routine, nu, argument and expected result, all read as doubles; routines 1 to 3
    // ignore nu.
    const int routine = static_cast<int>(row[0]);
    const int nu = static_cast<int>(row[1]);
    const double x = row[2];
    double computed = 0.0;
    switch (routine) {
      case 1:
        computed = tavolimbra::normal_cdf(x);
        break;
      case 2:
        computed = tavolimbra::normal_cdf_chebyshev(x);
        break;
      case 3:
        computed = tavolimbra::normal_quantile(x);
        break;
      case 4:
        computed = tavolimbra::student_cdf(nu, x);
        break;
      case 5:
        computed = tavolimbra::student_cdf_normal_limit(nu, x);
        break;
      case 6:
        computed = tavolimbra::student_reciprocal_density(cache, nu, x);
        break;
      case 7:
        computed = tavolimbra::student_quantile(cache, nu, x);
        break;
      default:
        FAIL() << "unknown routine " << routine;
    }
    ++counts[routine];
    // Exact equality, with no tolerance. A mismatch does not stop the loop, so each differing row
    // is reported, with x in decimal and then in hexadecimal, which shows the exact bits.
    EXPECT_EQ(computed, row[3]) << "routine " << routine << ", nu = " << nu << ", x = " << x
                                << std::hexfloat << " (" << x << "): " << computed << ", expected "
                                << row[3];
  }
  // The row total alone would not notice a routine missing from the table; each needs at least 11
  // rows.
  for (int routine = 1; routine <= 7; ++routine) EXPECT_GT(counts[routine], 10) << routine;
}

}  // namespace
