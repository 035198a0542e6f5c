// The t preparation: limit probabilities, ordering by position-dependent degrees of freedom,
// the pivot-scaled factor, the truncated-t conditional values and the running scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "multivariate/preparation.hpp"
#include "support/reference.hpp"
#include "univariate/student.hpp"

namespace tavolimbra {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;

int packed(int i, int j) { return i * (i - 1) / 2 + j - 1; }

// Output arrays of one preparation, pre-filled with a sentinel so that unwritten entries show.
struct Prepared {
  explicit Prepared(int n)
      : work(n, -7.0),
        tlower(n, -7.0),
        tupper(n, -7.0),
        tkinds(n, -7),
        chol(n * (n + 1) / 2, -7.0) {}
  std::vector<double> work, tlower, tupper;
  std::vector<int> tkinds;
  std::vector<double> chol;
  int ninf = -7;
  double plow = -7.0, phigh = -7.0;
};

Prepared prepare(int n, int nu, const double* lower, const double* upper, const double* corr,
                 const int* kinds) {
  Prepared p(n > 0 ? n : 1);
  prepare_t(n, nu, lower, upper, corr, kinds, p.work.data(), p.ninf, p.tlower.data(),
            p.tupper.data(), p.tkinds.data(), p.chol.data(), p.plow, p.phigh);
  return p;
}

TEST(TLimits, ClosedFormsAndKinds) {
  // Cauchy: T_1(t) = 1/2 + atan(t)/pi; two degrees: T_2(t) = 1/2 + t/(2 sqrt(t^2 + 2)).
  double pl = 0, pu = 0;
  t_limits(1, -1.0, 2.0, 2, pl, pu);
  EXPECT_NEAR(pl, 0.25, 1e-16);
  EXPECT_NEAR(pu, 0.5 + std::atan(2.0) / pi, 1e-16);
  t_limits(2, -1.0, 0.5, 0, pl, pu);
  EXPECT_EQ(pl, 0.0);
  EXPECT_NEAR(pu, 2.0 / 3.0, 1e-16);
  t_limits(2, -1.0, 0.5, 1, pl, pu);
  EXPECT_NEAR(pl, 0.5 - 1.0 / (2.0 * std::sqrt(3.0)), 1e-16);
  EXPECT_EQ(pu, 1.0);
  // Infinite limits are never used, so NaN there changes nothing.
  t_limits(5, nan, nan, -1, pl, pu);
  EXPECT_EQ(pl, 0.0);
  EXPECT_EQ(pu, 1.0);
  t_limits(5, nan, 0.0, 0, pl, pu);
  EXPECT_EQ(pu, 0.5);
  t_limits(5, 0.0, nan, 1, pl, pu);
  EXPECT_EQ(pl, 0.5);
  // Every kind above 1 is two-sided.
  double pl3 = 0, pu3 = 0;
  t_limits(7, -0.5, 1.5, 2, pl, pu);
  t_limits(7, -0.5, 1.5, 3, pl3, pu3);
  EXPECT_EQ(pl, pl3);
  EXPECT_EQ(pu, pu3);
}

TEST(TLimits, BelowOneDegreeOfFreedomIsTheNormalLimit) {
  for (int nu : {0, -3}) {
    double pl = 0, pu = 0, npl = 1, npu = 1;
    t_limits(nu, -0.75, 1.25, 2, pl, pu);
    normal_limits(-0.75, 1.25, 2, npl, npu);
    EXPECT_EQ(pl, npl);
    EXPECT_EQ(pu, npu);
  }
}

// y(1) and, with two variables, y(2) after the running scale, against truncated t means
// computed by quadrature (with the single-precision pi of the odd density constants). Budget:
// 1e-13 relative.
TEST(TPreparation, ConditionalValuesAndRunningScaleMatchTruncatedMeans) {
  const auto table = testing::read_reference("mvt_preparation.csv");
  ASSERT_GE(table.rows.size(), 10u);
  for (const auto& row : table.rows) {
    const int n = static_cast<int>(row[table.column("n")]);
    const int nu = static_cast<int>(row[table.column("nu")]);
    const double lower[2] = {row[table.column("lower1")], row[table.column("lower2")]};
    const double upper[2] = {row[table.column("upper1")], row[table.column("upper2")]};
    const int kinds[2] = {static_cast<int>(row[table.column("kind1")]),
                          static_cast<int>(row[table.column("kind2")])};
    const double corr[1] = {0.0};
    const Prepared p = prepare(n, nu, lower, upper, corr, kinds);
    const double expected[2] = {row[table.column("y1")], row[table.column("y2")]};
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(p.work[i], expected[i], 1e-13 * std::fmax(1.0, std::fabs(expected[i])))
          << "n=" << n << " nu=" << nu << " y" << i + 1;
    }
    // The first variable stays first, unscaled (pivot 1), with its t probabilities.
    EXPECT_EQ(p.tkinds[0], kinds[0]);
    double pl = 0, pu = 0;
    t_limits(nu, lower[0], upper[0], kinds[0], pl, pu);
    EXPECT_EQ(p.plow, pl);
    EXPECT_EQ(p.phigh, pu);
  }
}

// One-factor correlations, mixed kinds and one doubly infinite variable: whatever the order,
// the scaled rows must reproduce the correlation matrix of the reordered variables, the
// limits must be the originals divided by the pivots, and the dropped variable goes last.
TEST(TPreparation, ScaledFactorReproducesTheReorderedCorrelations) {
  const int n = 6;
  const double lambda[n] = {0.5, -0.25, 0.75, 0.375, -0.625, 0.875};
  const double lower[n] = {-1.5, 0.0, 0.0, -0.25, -2.0, -1.0};
  const double upper[n] = {1.0, 0.0, 0.5, 0.0, 0.75, 2.5};
  const int kinds[n] = {2, -1, 0, 1, 2, 2};
  std::vector<double> corr;
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) corr.push_back(lambda[i] * lambda[j]);
  auto correlation = [&](int a, int b) { return a == b ? 1.0 : lambda[a] * lambda[b]; };

  for (int nu : {1, 4, 9}) {
    const Prepared p = prepare(n, nu, lower, upper, corr.data(), kinds);
    ASSERT_EQ(p.ninf, 1);
    EXPECT_LT(p.tkinds[n - 1], 0);
    const int m = n - p.ninf;
    std::vector<double> pivot(m);
    std::vector<int> origin(m, -1);
    for (int i = 1; i <= m; ++i) {
      EXPECT_EQ(p.chol[packed(i, i)], 1.0);
      double norm = 0.0;
      for (int k = 1; k <= i; ++k) norm += p.chol[packed(i, k)] * p.chol[packed(i, k)];
      pivot[i - 1] = 1.0 / std::sqrt(norm);
      for (int v = 0; v < n; ++v) {
        if (kinds[v] != p.tkinds[i - 1] || kinds[v] < 0) continue;
        const double scaled = kinds[v] == 0 ? p.tupper[i - 1] : p.tlower[i - 1];
        const double original = kinds[v] == 0 ? upper[v] : lower[v];
        if (std::fabs(scaled * pivot[i - 1] - original) < 1e-13) origin[i - 1] = v;
      }
      ASSERT_GE(origin[i - 1], 0) << "position " << i << " matches no variable, nu=" << nu;
      if (p.tkinds[i - 1] == 2) {
        EXPECT_NEAR(p.tupper[i - 1] * pivot[i - 1], upper[origin[i - 1]], 1e-13);
      }
    }
    for (int i = 1; i <= m; ++i)
      for (int j = 1; j <= i; ++j) {
        double dot = 0.0;
        for (int k = 1; k <= j; ++k) dot += p.chol[packed(i, k)] * p.chol[packed(j, k)];
        EXPECT_NEAR(pivot[i - 1] * pivot[j - 1] * dot, correlation(origin[i - 1], origin[j - 1]),
                    1e-14)
            << "(" << i << "," << j << ") nu=" << nu;
      }
    // The first pair is the t probability of the first placed variable with nu degrees.
    double pl = 0, pu = 0;
    const int first = origin[0];
    t_limits(nu, lower[first], upper[first], kinds[first], pl, pu);
    EXPECT_EQ(p.plow, pl);
    EXPECT_EQ(p.phigh, pu);
  }
}

// Two uncorrelated variables with the same limits: the one at the later position is judged with
// one more degree of freedom, so its interval is wider and the first stays first (with equal
// degrees of freedom the tie would go to the later one). The row of the dropped third variable
// shows whether the two were exchanged.
TEST(TPreparation, CandidatesAreJudgedWithTheDegreesOfFreedomOfTheirPosition) {
  const double lower[3] = {-1.0, -1.0, 0.0};
  const double upper[3] = {1.0, 1.0, 0.0};
  const int kinds[3] = {2, 2, -1};
  const double corr[3] = {0.0, 0.125, 0.25};
  for (int nu : {1, 2, 5}) {
    const Prepared p = prepare(3, nu, lower, upper, corr, kinds);
    EXPECT_EQ(p.chol[packed(3, 1)], 0.125) << nu;
    EXPECT_EQ(p.chol[packed(3, 2)], 0.25) << nu;
  }
}

TEST(TPreparation, NothingOrOnlyTheCountWhenNoVariableIsFinite) {
  const double lower[2] = {0.0, 0.0}, upper[2] = {0.0, 0.0}, corr[1] = {0.5};
  const int kinds[2] = {-1, -7};
  Prepared none = prepare(0, 3, lower, upper, corr, kinds);
  EXPECT_EQ(none.ninf, 0);
  EXPECT_EQ(none.tkinds[0], -7);
  EXPECT_EQ(none.plow, -7.0);
  const Prepared all = prepare(2, 3, lower, upper, corr, kinds);
  EXPECT_EQ(all.ninf, 2);
  EXPECT_EQ(all.plow, -7.0);
  EXPECT_EQ(all.phigh, -7.0);
}

// An interval whose two ends have the same probability (equal limits, or an upper limit so far
// out that its probability is 0) would divide by zero in the conditional value; everything the
// preparation writes stays finite.
TEST(TPreparation, EmptyIntervalsLeaveEverythingFinite) {
  struct Case {
    double lower3, upper3;
    int kind3;
  };
  const double corr[3] = {0.5, 0.25, -0.375};
  for (const Case c : {Case{2.0, 2.0, 2}, Case{0.0, -1e100, 0}}) {
    const double lower[3] = {-1.0, 0.5, c.lower3};
    const double upper[3] = {1.5, 0.5, c.upper3};
    const int kinds[3] = {2, 2, c.kind3};
    for (int nu : {1, 2, 3, 8}) {
      const Prepared p = prepare(3, nu, lower, upper, corr, kinds);
      ASSERT_EQ(p.ninf, 0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(p.work[i])) << "nu=" << nu << " y" << i + 1;
        EXPECT_TRUE(std::isfinite(p.tlower[i]) && std::isfinite(p.tupper[i]));
      }
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(p.chol[packed(k, k)], 1.0) << "nu=" << nu;
      EXPECT_EQ(p.phigh - p.plow, 0.0);
    }
  }
}

TEST(TPreparation, BelowOneDegreeOfFreedomIsTheNormalPreparation) {
  const double lower[4] = {-1.0, 0.0, -0.5, -2.0};
  const double upper[4] = {1.0, 0.75, 0.0, 0.25};
  const int kinds[4] = {2, 0, 1, 2};
  const double corr[6] = {0.25, -0.5, 0.125, 0.375, 0.0625, -0.25};
  const Prepared t = prepare(4, 0, lower, upper, corr, kinds);
  Prepared normal(4);
  prepare_normal(4, lower, upper, corr, kinds, normal.work.data(), normal.ninf,
                 normal.tlower.data(), normal.tupper.data(), normal.tkinds.data(),
                 normal.chol.data(), normal.plow, normal.phigh);
  EXPECT_EQ(t.ninf, normal.ninf);
  EXPECT_EQ(t.tlower, normal.tlower);
  EXPECT_EQ(t.tupper, normal.tupper);
  EXPECT_EQ(t.tkinds, normal.tkinds);
  EXPECT_EQ(t.chol, normal.chol);
  EXPECT_EQ(t.plow, normal.plow);
  EXPECT_EQ(t.phigh, normal.phigh);
}

}  // namespace
}  // namespace tavolimbra
