// The bivariate normal and t routines against a second, independent transcription of their
// algorithms (tests/reference/bits_bivariate.py), compared to the bit: operation order, the
// rule and branch switches, the -160 cut, the t series of both parities and the limit codes.
#include <gtest/gtest.h>

#include <map>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

// Reads a table of 914 rows, each giving a routine number from 1 to 7, its arguments and the
// expected value, calls that routine and requires an equal double. The rows all go through one
// switch, and the counts per routine, checked after the loop, show that the table exercised all
// seven.
TEST(BivariateBits, EveryRoutineMatchesTheSecondTranscription) {
  const auto table = tavolimbra::testing::read_reference("bits_bivariate.csv");
  ASSERT_EQ(table.rows.size(), 914u);
  std::map<int, int> counts;
  int mismatches = 0;
  for (const auto& row : table.rows) {
    const int routine = static_cast<int>(row[0]);
    const int nu = static_cast<int>(row[1]);
    // Both pairs and the kinds are filled for every row, though routines 1, 2 and 5 take only the
    // two lower entries, as their h and k.
    const double lower[2] = {row[2], row[3]};
    const double upper[2] = {row[4], row[5]};
    const int kinds[2] = {static_cast<int>(row[6]), static_cast<int>(row[7])};
    const double rho = row[8];
    double computed = 0.0;
    switch (routine) {
      case 1:
        computed = bvnu_(&lower[0], &lower[1], &rho);
        break;
      case 2:
        computed = mvbvu_(&lower[0], &lower[1], &rho);
        break;
      case 3:
        computed = bvn_(lower, upper, kinds, &rho);
        break;
      case 4:
        computed = mvbvn_(lower, upper, kinds, &rho);
        break;
      case 5:
        computed = mvbvtl_(&nu, &lower[0], &lower[1], &rho);
        break;
      case 6: {
        computed = mvbvt_(&nu, lower, upper, kinds, &rho);
        // A probability cannot be -1, so a call that stored nothing would fail the comparison
        // below.
        double stored = -1.0;
        smvbvt_(&stored, &nu, lower, upper, kinds, &rho);
        EXPECT_EQ(stored, computed) << "smvbvt_ differs from mvbvt_";
        break;
      }
      case 7:
        computed = mvbvtc_(&nu, lower, upper, kinds, &rho);
        break;
      default:
        FAIL() << "unknown routine " << routine;
    }
    ++counts[routine];
    if (computed != row[9]) ++mismatches;
    EXPECT_EQ(computed, row[9]) << std::hexfloat << "routine " << routine << ", nu " << nu
                                << ", lower (" << lower[0] << ", " << lower[1] << "), upper ("
                                << upper[0] << ", " << upper[1] << "), kinds (" << kinds[0] << ", "
                                << kinds[1] << "), rho " << rho << ": " << computed << ", expected "
                                << row[9];
  }
  EXPECT_EQ(mismatches, 0);
  // Indexing a routine that the table never named inserts 0, so a missing routine fails here too.
  for (int routine = 1; routine <= 7; ++routine) EXPECT_GT(counts[routine], 40) << routine;
}

}  // namespace
