// Preparation of normal rectangle problems: limit probabilities, the exchange of two working
// variables, and the greedy reordering with the pivot-scaled Cholesky factor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "multivariate/preparation.hpp"
#include "tavolimbra/tavolimbra.h"
#include "univariate/normal.hpp"

namespace {

using tavolimbra::normal_cdf;
using tavolimbra::normal_limits;
using tavolimbra::prepare_normal;
using tavolimbra::swap_variables;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

int packed_index(int i, int j) { return i * (i - 1) / 2 + j - 1; }  // 1-based (i, j), j <= i

// A prepared problem of n variables with its outputs.
struct Prepared {
  int n;
  std::vector<double> work, tlower, tupper, chol;
  std::vector<int> tkinds;
  int ninf = -1;
  double plow = nan, phigh = nan;

  explicit Prepared(int n_)
      : n(n_),
        work(n_, nan),
        tlower(n_, nan),
        tupper(n_, nan),
        chol(n_ * (n_ + 1) / 2, nan),
        tkinds(n_, 99) {}

  void run(const std::vector<double>& lower, const std::vector<double>& upper,
           const std::vector<double>& corr, const std::vector<int>& kinds) {
    prepare_normal(n, lower.data(), upper.data(), corr.data(), kinds.data(), work.data(), ninf,
                   tlower.data(), tupper.data(), tkinds.data(), chol.data(), plow, phigh);
  }
  double at(int i, int j) const { return chol[packed_index(i, j)]; }
};

TEST(NormalLimits, EachKindReadsOnlyItsFiniteEnds) {
  struct Case {
    int kind;
    double lower, upper, plow, phigh;
  };
  const double l = -0.75, u = 1.25;
  const Case cases[] = {
      {-1, nan, nan, 0.0, 1.0},
      {-7, nan, nan, 0.0, 1.0},
      {0, nan, u, 0.0, normal_cdf(u)},
      {1, l, nan, normal_cdf(l), 1.0},
      {2, l, u, normal_cdf(l), normal_cdf(u)},
      {3, l, u, normal_cdf(l), normal_cdf(u)},  // every kind above 1 is two-sided
  };
  for (const Case& c : cases) {
    double plow = nan, phigh = nan;
    normal_limits(c.lower, c.upper, c.kind, plow, phigh);
    EXPECT_EQ(plow, c.plow) << "kind " << c.kind;
    EXPECT_EQ(phigh, c.phigh) << "kind " << c.kind;
  }
}

// Exchanging variables i and j of the packed symmetric triangle is the symmetric permutation
// of the full matrix; checked for every pair of a 5 x 5 matrix with distinct entries.
TEST(SwapVariables, IsTheSymmetricPermutationOfTheFullMatrix) {
  const int n = 5;
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      std::vector<double> chol(n * (n + 1) / 2), tlower(n), tupper(n);
      std::vector<int> tkinds(n);
      for (int r = 1; r <= n; ++r) {
        tlower[r - 1] = -r;
        tupper[r - 1] = 10 + r;
        tkinds[r - 1] = r;
        for (int c = 1; c <= r; ++c) chol[packed_index(r, c)] = 10 * r + c;
      }
      auto full = [&](int r, int c) { return r >= c ? 10 * r + c : 10 * c + r; };
      auto moved = [&](int k) { return k == i ? j : (k == j ? i : k); };
      swap_variables(i, j, tlower.data(), tupper.data(), tkinds.data(), n, chol.data());
      for (int r = 1; r <= n; ++r) {
        EXPECT_EQ(tlower[r - 1], -moved(r)) << i << "," << j;
        EXPECT_EQ(tupper[r - 1], 10 + moved(r)) << i << "," << j;
        EXPECT_EQ(tkinds[r - 1], moved(r)) << i << "," << j;
        for (int c = 1; c <= r; ++c)
          EXPECT_EQ(chol[packed_index(r, c)], full(moved(r), moved(c)))
              << "swap " << i << "," << j << " element " << r << "," << c;
      }
    }
  }
}

TEST(PrepareNormal, AllInfiniteLeavesTheFirstPairUntouched) {
  Prepared p(3);
  p.plow = 0.125;
  p.phigh = 0.375;
  p.run({0, 0, 0}, {0, 0, 0}, {0.5, 0.5, 0.5}, {-1, -7, -2});
  EXPECT_EQ(p.ninf, 3);
  EXPECT_EQ(p.plow, 0.125);
  EXPECT_EQ(p.phigh, 0.375);
  EXPECT_EQ(p.tkinds, (std::vector<int>{-1, -7, -2}));
}

// Independent variables: every pivot is 1, the factor the identity, the limits unchanged,
// and the order by increasing probability of each interval.
TEST(PrepareNormal, IndependentVariablesAreOrderedByTheirProbabilities) {
  Prepared p(4);
  // Probabilities: 0.69 (x1), 0.38 (x2), 0.0228 (x3), 0.84 (x4).
  p.run({0, -0.5, 2.0, -1.0}, {0.5, 0.5, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 2, 1, 1});
  EXPECT_EQ(p.ninf, 0);
  EXPECT_EQ(p.tkinds, (std::vector<int>{1, 2, 0, 1}));
  EXPECT_EQ(p.tlower, (std::vector<double>{2.0, -0.5, 0.0, -1.0}));
  EXPECT_EQ(p.tupper, (std::vector<double>{0.0, 0.5, 0.5, 0.0}));
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= r; ++c) EXPECT_EQ(p.at(r, c), r == c ? 1.0 : 0.0) << r << "," << c;
  EXPECT_EQ(p.plow, normal_cdf(2.0));
  EXPECT_EQ(p.phigh, 1.0);
}

// kinds (-1, 0, 0, 0): the finite variables stand as 4, 2, 3 before the sort; with equal
// widths every step takes the later candidate, giving the final order 3, 4, 2. The dropped
// variable's row keeps its correlations with them, permuted alike.
TEST(PrepareNormal, DropsInfiniteVariablesAndBreaksTiesToTheLaterPosition) {
  Prepared p(4);
  // Correlations (2,1), (3,1), (3,2), (4,1), (4,2), (4,3): only the dropped variable 1 is
  // correlated with the others, so the finite ones are independent with equal widths.
  p.run({0, 0, 0, 0}, {0, 0.25, 0.25, 0.25}, {0.2, 0.3, 0, 0.4, 0, 0}, {-1, 0, 0, 0});
  EXPECT_EQ(p.ninf, 1);
  EXPECT_EQ(p.tkinds, (std::vector<int>{0, 0, 0, -1}));
  EXPECT_EQ(p.at(4, 1), 0.3);
  EXPECT_EQ(p.at(4, 2), 0.4);
  EXPECT_EQ(p.at(4, 3), 0.2);
  EXPECT_EQ(p.at(4, 4), 1.0);
  EXPECT_EQ(p.plow, 0.0);
  EXPECT_EQ(p.phigh, normal_cdf(0.25));
}

// A variable with lower = upper has width 0 and goes first; its conditional value is the
// common limit. The same holds for a kind above 2, and the one-sided kinds with a tail
// below 1e-8 take their finite end.
TEST(PrepareNormal, NearlyEmptyIntervalsGoFirstWithTheirLimitAsValue) {
  struct Case {
    int kind;
    double lower, upper, y;
  };
  const Case cases[] = {
      {2, 0.75, 0.75, 0.75}, {3, -0.5, -0.5, -0.5}, {0, 0, -7.0, -7.0}, {1, 7.5, 0, 7.5}};
  for (const Case& c : cases) {
    Prepared p(3);
    p.run({-1.0, c.lower, -2.0}, {1.0, c.upper, 2.0}, {0.25, 0.25, 0.25}, {2, c.kind, 2});
    EXPECT_EQ(p.tkinds[0], c.kind) << "kind " << c.kind;
    EXPECT_EQ(p.work[0], c.y) << "kind " << c.kind;
  }
}

// Correlation 1 between variables 1 and 2: x2 (narrowest) goes first, after which x1 has
// conditional variance 0, waits behind x3 and ends with pivot 0 and its row and limit
// unscaled.
TEST(PrepareNormal, PerfectlyCorrelatedVariableEndsLastWithPivotZero) {
  Prepared p(3);
  // x1 in (-inf, 0.5] (0.69), x2 in [-0.25, 1.5] (0.53), x3 in [-1, 1] (0.68).
  p.run({0, -0.25, -1.0}, {0.5, 1.5, 1.0}, {1.0, 0.5, 0.5}, {0, 2, 2});
  EXPECT_EQ(p.ninf, 0);
  EXPECT_EQ(p.tkinds, (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(p.tlower[0], -0.25);
  EXPECT_EQ(p.tupper[2], 0.5);
  EXPECT_EQ(p.at(3, 1), 1.0);
  EXPECT_EQ(p.at(3, 2), 0.0);
  EXPECT_EQ(p.at(3, 3), 0.0);
  EXPECT_EQ(p.work[2], 0.0);
}

// For a general problem the output is a factor of the permuted correlation matrix: with the
// scaled rows c(i, k) = L(i, k)/L(i, i), L(i, i) = 1/|c(i, .)| recovers the factor, the
// scaled limits times L(i, i) give back the original limits (which identify the variables),
// and L L^T equals the correlations in the new order.
TEST(PrepareNormal, ScaledFactorReproducesThePermutedCorrelations) {
  const int n = 5;
  const std::vector<double> lower = {-1.5, -0.25, -2.0, 0.5, -1.0};
  const std::vector<double> upper = {0.75, 1.75, 0.25, 2.5, 3.0};
  // One-factor correlations lambda_i lambda_j plus a second factor: positive definite.
  const double l1[n] = {0.5, -0.75, 0.25, 0.625, -0.375};
  const double l2[n] = {0.25, 0.125, -0.5, 0.25, 0.5};
  std::vector<double> corr;
  auto rho = [&](int i, int j) { return l1[i] * l1[j] + l2[i] * l2[j]; };
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) corr.push_back(rho(i, j));
  Prepared p(n);
  p.run(lower, upper, corr, {2, 2, 2, 2, 2});
  ASSERT_EQ(p.ninf, 0);
  std::vector<double> pivot(n);
  std::vector<int> original(n, -1);
  for (int i = 1; i <= n; ++i) {
    double norm2 = 0.0;
    for (int k = 1; k <= i; ++k) norm2 += p.at(i, k) * p.at(i, k);
    EXPECT_EQ(p.at(i, i), 1.0);
    pivot[i - 1] = 1.0 / std::sqrt(norm2);
    for (int v = 0; v < n; ++v)
      if (std::fabs(p.tlower[i - 1] * pivot[i - 1] - lower[v]) < 1e-12 &&
          std::fabs(p.tupper[i - 1] * pivot[i - 1] - upper[v]) < 1e-12)
        original[i - 1] = v;
    ASSERT_GE(original[i - 1], 0) << "position " << i << " matches no variable";
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      double s = 0.0;
      for (int k = 1; k <= j; ++k) s += p.at(i, k) * pivot[i - 1] * p.at(j, k) * pivot[j - 1];
      const double expected = i == j ? 1.0 : rho(original[i - 1], original[j - 1]);
      EXPECT_NEAR(s, expected, 1e-14) << i << "," << j;
    }
  double plow, phigh;
  normal_limits(p.tlower[0], p.tupper[0], 2, plow, phigh);
  EXPECT_EQ(p.plow, plow);
  EXPECT_EQ(p.phigh, phigh);
}

// The exported routines pass everything by reference: rcswap_(1, 3) with n = 3 exchanges
// entries 1 and 3 of the vectors and the elements (1,1)-(3,3) and (2,1)-(3,2), leaving
// (2,2) and (3,1); limits_ and ncvsrt_ write their outputs through the caller's variables.
TEST(PreparationEntries, ExportedRoutinesWorkByReference) {
  double tlower[3] = {1, 2, 3}, tupper[3] = {4, 5, 6};
  int tkinds[3] = {0, 1, 2};
  double chol[6] = {11, 21, 22, 31, 32, 33};
  const int i = 1, j = 3, n = 3;
  rcswap_(&i, &j, tlower, tupper, tkinds, &n, chol);
  EXPECT_EQ(std::vector<double>(tlower, tlower + 3), (std::vector<double>{3, 2, 1}));
  EXPECT_EQ(std::vector<double>(tupper, tupper + 3), (std::vector<double>{6, 5, 4}));
  EXPECT_EQ(std::vector<int>(tkinds, tkinds + 3), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(std::vector<double>(chol, chol + 6), (std::vector<double>{33, 32, 22, 31, 21, 11}));
  const int same = 2;
  rcswap_(&same, &same, tlower, tupper, tkinds, &n, chol);
  EXPECT_EQ(std::vector<double>(chol, chol + 6), (std::vector<double>{33, 32, 22, 31, 21, 11}));

  const double lower = -0.5, upper = 1.0;
  const int kind = 2;
  double plow = nan, phigh = nan;
  limits_(&lower, &upper, &kind, &plow, &phigh);
  EXPECT_EQ(plow, normal_cdf(-0.5));
  EXPECT_EQ(phigh, normal_cdf(1.0));

  const std::vector<double> lo = {-1.0, 0.25, -2.0}, up = {1.0, 0, 0.5}, corr = {0.5, 0.25, -0.125};
  const std::vector<int> kinds = {2, 1, 0};
  Prepared internal(3), exported(3);
  internal.run(lo, up, corr, kinds);
  ncvsrt_(&n, lo.data(), up.data(), corr.data(), kinds.data(), exported.work.data(), &exported.ninf,
          exported.tlower.data(), exported.tupper.data(), exported.tkinds.data(),
          exported.chol.data(), &exported.plow, &exported.phigh);
  EXPECT_EQ(exported.ninf, internal.ninf);
  EXPECT_EQ(exported.tlower, internal.tlower);
  EXPECT_EQ(exported.tupper, internal.tupper);
  EXPECT_EQ(exported.tkinds, internal.tkinds);
  EXPECT_EQ(exported.chol, internal.chol);
  EXPECT_EQ(exported.plow, internal.plow);
  EXPECT_EQ(exported.phigh, internal.phigh);
}

}  // namespace
