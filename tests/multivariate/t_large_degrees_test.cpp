// The t preparation, integrand and driver at large degrees of freedom, on one trivariate
// rectangle (tests/reference/mvt_large_nu.py): every variable of a positive definite matrix
// gets a positive pivot, the integrand matches the conditional t distribution at fixed
// points, and sadmvt_ finds the t probability, from the classic range up to the largest nu
// the drivers accept, in a time that does not grow with nu.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "multivariate/problem.hpp"
#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::testing::read_reference;

// [-1, 1] x (-inf, 1.5] x [0.5, inf), all correlations 0.5.
const int n = 3;
const double lower[n] = {-1.0, 0.0, 0.5};
const double upper[n] = {1.0, 1.5, 0.0};
const int kinds[n] = {2, 0, 1};
const double corr[n] = {0.5, 0.5, 0.5};

struct Prepared {
  int ninf = -1;
  double plow = 0.0, phigh = 0.0;
  double work[n] = {}, tlower[n] = {}, tupper[n] = {}, chol[n * (n + 1) / 2] = {};
  int tkinds[n] = {};
};

Prepared prepare(int nu) {
  Prepared p;
  mvtsrt_(&n, &nu, lower, upper, corr, kinds, p.work, &p.ninf, p.tlower, p.tupper, p.tkinds, p.chol,
          &p.plow, &p.phigh);
  return p;
}

// At 719 and near 10^6 rounding once made the last candidate's t probability 1 + 2^-52, above
// the width of the empty start, so it kept a zero pivot and was treated as fixed by the
// others: sadmvt_ then answered 0.1986 instead of 0.17819 with status 0.
TEST(TLargeDegreesOfFreedom, EveryVariableGetsAPositivePivot) {
  for (const int nu :
       {3, 30, 719, 999, 1000, 999999, 1000000, 1000001, tavolimbra::max_t_degrees_of_freedom}) {
    SCOPED_TRACE(nu);
    const Prepared p = prepare(nu);
    EXPECT_EQ(p.ninf, 0);
    // Scaled rows have a unit diagonal; the order is variable 3, 1, 2.
    EXPECT_EQ(p.chol[0], 1.0);
    EXPECT_EQ(p.chol[2], 1.0);
    EXPECT_EQ(p.chol[5], 1.0);
    EXPECT_EQ(p.tkinds[0], 1);
    EXPECT_EQ(p.tkinds[1], 2);
    EXPECT_EQ(p.tkinds[2], 0);
  }
}

TEST(TLargeDegreesOfFreedom, IntegrandAndProbabilityMatchTheTDistribution) {
  const auto table = read_reference("mvt_large_nu.csv");
  int integrands = 0, rectangles = 0;
  for (const auto& row : table.rows) {
    const int nu = static_cast<int>(row[table.column("nu")]);
    const double expected = row[table.column("value")];
    SCOPED_TRACE(nu);
    if (row[0] == 1) {
      int ninf = -1;
      double plow = 0.0, phigh = 0.0;
      mvtnit_(&n, &nu, corr, lower, upper, kinds, &ninf, &plow, &phigh);
      const int ndim = 2;
      const double point[2] = {row[table.column("x1")], row[table.column("x2")]};
      // The quantiles and probabilities keep about 1e-15 relative; the factor's rows and
      // limits are rounded to binary64.
      EXPECT_NEAR(fncmvt_(&ndim, point), expected, 1e-13 * expected) << point[0] << " " << point[1];
      ++integrands;
    } else {
      const int maxcalls = 20000;
      const double abstol = 1e-6, reltol = 0.0;
      double errest = 0.0, value = 0.0;
      int status = -1;
      sadmvt_(&n, &nu, lower, upper, kinds, corr, &maxcalls, &abstol, &reltol, &errest, &value,
              &status);
      EXPECT_EQ(status, 0);
      EXPECT_NEAR(value, expected, abstol);
      // Within the accuracy of the t distribution there, the normal probability; at 719
      // degrees of freedom the two differ by 1.3e-4.
      EXPECT_NEAR(value, row[table.column("normal")], abstol + 1.0 / nu);
      ++rectangles;
    }
  }
  EXPECT_EQ(integrands, 20);
  EXPECT_EQ(rectangles, 5);
}

}  // namespace
