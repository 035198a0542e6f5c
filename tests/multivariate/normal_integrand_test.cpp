// The normal integrand pair: initialisation (with its two-variable step and its capacity)
// and the sequential-conditioning evaluation, on explicit problems and through the exported
// entries that share the calling thread's state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "bivariate/bivariate_normal.hpp"
#include "multivariate/normal_probability.hpp"
#include "multivariate/preparation.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::normal_init;
using tavolimbra::normal_integrand;
using tavolimbra::NormalProblem;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Phi from the C library's erfc, independent of the library's own.
double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The state between guard zones, to see that nothing is written outside it.
struct Guarded {
  double before[64];
  NormalProblem problem;
  double after[64];
  Guarded() {
    for (double& x : before) x = 12345.0;
    for (double& x : after) x = 12345.0;
  }
  bool intact() const {
    for (double x : before)
      if (x != 12345.0) return false;
    for (double x : after)
      if (x != 12345.0) return false;
    return true;
  }
};

// Independent variables: the integrand is the constant product of their probabilities.
// At the full capacity of 100 variables nothing is written outside the state; above it the
// call is refused with a problem that has no answer (NaN pair and integrand).
TEST(NormalInit, FillsTheCapacityAndRefusesMoreWithoutWritingOutside) {
  auto g = std::make_unique<Guarded>();
  for (int n : {100, 101}) {
    std::vector<double> lower(n), upper(n), corr(n * (n - 1) / 2, 0.0);
    std::vector<int> kinds(n, 2);
    double expected = 1.0;
    for (int i = 0; i < n; ++i) {
      lower[i] = -2.0 - 0.03125 * (i % 7);
      upper[i] = 2.5 + 0.0625 * (i % 5);
      expected *= Phi(upper[i]) - Phi(lower[i]);
    }
    int ninf = -1;
    double plow = nan, phigh = nan;
    EXPECT_EQ(normal_init(g->problem, n, corr.data(), lower.data(), upper.data(), kinds.data(),
                          ninf, plow, phigh),
              0.0);
    EXPECT_TRUE(g->intact()) << "n = " << n;
    const std::vector<double> points[] = {std::vector<double>(99, 0.5),
                                          std::vector<double>(99, 0.015625)};
    if (n == 100) {
      EXPECT_EQ(ninf, 0);
      for (const auto& point : points)
        EXPECT_NEAR(normal_integrand(g->problem, 99, point.data()), expected, 1e-14 * expected);
    } else {
      EXPECT_EQ(ninf, 0);
      EXPECT_TRUE(std::isnan(plow) && std::isnan(phigh));
      for (const auto& point : points)
        EXPECT_TRUE(std::isnan(normal_integrand(g->problem, 99, point.data())));
    }
    // More coordinates than the state can condition on: no value.
    const std::vector<double> long_point(150, 0.5);
    EXPECT_TRUE(std::isnan(normal_integrand(g->problem, 100, long_point.data())));
    EXPECT_TRUE(g->intact());
  }
}

// Two finite variables among infinite ones: one variable is left, whose probability is the
// bivariate rectangle of the pair; the state keeps the first pair of the preparation.
TEST(NormalInit, TwoFiniteVariablesBecomeOneBivariateValue) {
  struct Case {
    double rho;
    int kind1, kind2;
  };
  const Case cases[] = {{0.375, 2, 2}, {-0.8125, 0, 1}, {0.9375, 1, 2}, {0.0, 0, 0}, {-0.5, 3, 2}};
  for (const Case& c : cases) {
    // Variables 2 and 4 are finite; 1 and 3 are infinite and correlated with them.
    const double lower[4] = {9, -0.75, 9, -1.25};
    const double upper[4] = {9, 1.5, 9, 0.5};
    const int kinds[4] = {-1, c.kind1, -7, c.kind2};
    const double corr[6] = {0.25, 0.5, 0.125, 0.0625, c.rho, 0.375};  // (4,2) = rho
    NormalProblem problem;
    int ninf = -1;
    double plow = nan, phigh = nan;
    normal_init(problem, 4, corr, lower, upper, kinds, ninf, plow, phigh);
    EXPECT_EQ(ninf, 3);
    EXPECT_EQ(plow, 0.0);
    const double pair_lower[2] = {-0.75, -1.25}, pair_upper[2] = {1.5, 0.5};
    const int pair_kinds[2] = {c.kind1 > 2 ? 2 : c.kind1, c.kind2};
    EXPECT_NEAR(phigh, tavolimbra::normal_rectangle(pair_lower, pair_upper, pair_kinds, c.rho),
                1e-15)
        << "rho " << c.rho;
    double first_low, first_high;
    tavolimbra::normal_limits(problem.tlower[0], problem.tupper[0], problem.tkinds[0], first_low,
                              first_high);
    EXPECT_EQ(problem.plow, first_low);
    EXPECT_EQ(problem.phigh, first_high);
  }
}

// Correlation 1 between the two finite variables: the second is the first, and the answer is
// the probability of the interval where both hold; -1 mirrors it, and beyond +-1 counts as
// +-1.
TEST(NormalInit, PerfectlyCorrelatedPairGivesTheProbabilityOfTheCommonInterval) {
  struct Case {
    double rho;
    double lower1, upper1;
    int kind1;
    double lower2, upper2;
    int kind2;
    double expected;
  };
  const Case cases[] = {
      {1.0, -0.5, 1.5, 2, 0.25, 2.0, 2, Phi(1.5) - Phi(0.25)},
      {1.0, 0, 0.75, 0, -0.25, 0, 1, Phi(0.75) - Phi(-0.25)},
      {1.0, -1.0, 0.0, 2, 0.5, 1.0, 3, 0.0},  // disjoint intervals
      {1.0, 0, -0.5, 0, 0, 1.25, 0, Phi(-0.5)},
      {-1.0, -0.5, 1.5, 2, 0.25, 2.0, 2, Phi(-0.25) - Phi(-0.5)},  // x in [-2, -0.25]
      {-1.0, 0, 0.5, 0, 0, 0.25, 0, Phi(0.5) - Phi(-0.25)},        // x >= -0.25
      {-1.0, 1.0, 0, 1, -0.5, 0, 1, 0.0},                          // x >= 1 and x <= 0.5
      {2.0, -1.0, 1.0, 2, 0.5, 1.5, 2, Phi(1.0) - Phi(0.5)},       // beyond 1 counts as 1
      {-1.5, -1.0, 1.0, 2, 0.5, 1.5, 2, Phi(-0.5) - Phi(-1.0)},    // beyond -1 as -1
  };
  for (const Case& c : cases) {
    const double lower[3] = {c.lower1, 0, c.lower2};
    const double upper[3] = {c.upper1, 0, c.upper2};
    const int kinds[3] = {c.kind1, -1, c.kind2};
    const double corr[3] = {0.5, c.rho, 0.25};  // (2,1), (3,1) = rho, (3,2)
    NormalProblem problem;
    int ninf = -1;
    double plow = nan, phigh = nan;
    normal_init(problem, 3, corr, lower, upper, kinds, ninf, plow, phigh);
    EXPECT_EQ(ninf, 2);
    EXPECT_EQ(plow, 0.0);
    EXPECT_NEAR(phigh, c.expected, 1e-15)
        << "rho " << c.rho << " [" << c.lower1 << ", " << c.upper1 << "] kind " << c.kind1 << " ["
        << c.lower2 << ", " << c.upper2 << "] kind " << c.kind2;
  }
}

// A variable without a positive pivot is fixed by the earlier ones: its factor is 1 when
// the conditional value lies in (lower, upper], decided by the sign bit, and a missing end
// never excludes. Here the value is y1 = Phi^-1(0.5) = 0 times chol(2,1) = 1.
TEST(NormalIntegrand, DegenerateVariableIsInsideOrOutside) {
  struct Case {
    int kind;
    double lower, upper, factor;
  };
  const Case cases[] = {
      {2, 0.0, 1.0, 0.0},    {2, -1.0, 0.0, 1.0}, {2, -1.0, -0.0, 0.0}, {2, 0.25, 1.0, 0.0},
      {2, -1.0, -0.25, 0.0}, {0, 5.0, 1.0, 1.0},  {0, 5.0, -0.25, 0.0}, {1, -1.0, -5.0, 1.0},
      {1, 0.25, -5.0, 0.0},  {3, -1.0, 0.0, 1.0}, {3, 0.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    NormalProblem problem;
    problem.plow = 0.25;
    problem.phigh = 0.75;
    problem.tkinds[0] = 2;
    problem.chol[0] = 1.0;
    problem.chol[1] = 1.0;  // (2,1)
    problem.chol[2] = 0.0;  // (2,2): no pivot
    problem.tlower[1] = c.lower;
    problem.tupper[1] = c.upper;
    problem.tkinds[1] = c.kind;
    const double point[1] = {0.5};
    EXPECT_EQ(normal_integrand(problem, 1, point), 0.5 * c.factor)
        << "kind " << c.kind << " [" << c.lower << ", " << c.upper << "]";
  }
}

// The exported pair works on the calling thread's state: mvnfnc_ evaluates the problem of
// the last mvnnit_, the same as the internal integrand on its own copy of the problem.
TEST(NormalEntries, ExportedPairEvaluatesTheLastPreparedProblem) {
  const int n = 4;
  const double lower[n] = {-1.0, -0.5, 0, -2.0}, upper[n] = {1.5, 0, 0.75, 0.25};
  const int kinds[n] = {2, 1, 0, 2};
  const double corr[6] = {0.5, -0.25, 0.375, 0.125, 0.25, 0.625};
  int ninf = -1;
  double plow = nan, phigh = nan;
  EXPECT_EQ(mvnnit_(&n, corr, lower, upper, kinds, &ninf, &plow, &phigh), 0.0);
  auto own = std::make_unique<NormalProblem>();
  int ninf2;
  double plow2, phigh2;
  normal_init(*own, n, corr, lower, upper, kinds, ninf2, plow2, phigh2);
  EXPECT_EQ(ninf, ninf2);
  EXPECT_EQ(plow, plow2);
  EXPECT_EQ(phigh, phigh2);
  const int ndim = n - ninf - 1;
  ASSERT_EQ(ndim, 3);
  const double points[][3] = {{0.5, 0.5, 0.5}, {0.125, 0.875, 0.3}, {0.99, 0.01, 0.6}};
  for (const auto& point : points) {
    const double v = mvnfnc_(&ndim, point);
    EXPECT_GT(v, 0.0);
    EXPECT_EQ(v, normal_integrand(*own, ndim, point));
  }
  // Another problem replaces the state.
  const int n2 = 3;
  const double l2[3] = {0, 0, 0}, u2[3] = {0, 0, 0};
  const int k2[3] = {0, 0, 0};
  const double c2[3] = {0, 0, 0};
  mvnnit_(&n2, c2, l2, u2, k2, &ninf, &plow, &phigh);
  const int ndim2 = 2;
  EXPECT_EQ(mvnfnc_(&ndim2, points[1]), 0.125);  // independent orthant: 1/2 * 1/2 * 1/2
}

}  // namespace
