// The tilted estimator on problems with known answers: independent orthants (the tilted
// weights are then constant, so the estimate is exact), one-factor orthants from mpmath
// quadrature (tests/reference/tilting_orthants.py) with coverage of the reported error, the
// saddle point and its bound, and reproducibility across thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.hpp"
#include "tilting/log_normal.hpp"
#include "tilting/tilting.hpp"

namespace tavolimbra::tilting {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct Case {
  int group;
  std::size_t n;
  double log_p;
  std::vector<double> lower, upper, cov;
};

std::vector<Case> orthants() {
  const auto table = testing::read_reference("tilting_orthants.csv");
  std::vector<Case> cases;
  for (const auto& row : table.rows) {
    Case c;
    c.group = static_cast<int>(row[0]);
    c.n = static_cast<std::size_t>(row[1]);
    c.log_p = row[2];
    c.lower.assign(c.n, -inf);
    c.upper.assign(row.begin() + 3, row.begin() + 3 + static_cast<std::ptrdiff_t>(c.n));
    const double* l = &row[3 + c.n];
    c.cov.resize(c.n * c.n);
    for (std::size_t i = 0; i < c.n; ++i)
      for (std::size_t j = 0; j < c.n; ++j) c.cov[i * c.n + j] = i == j ? 1.0 : l[i] * l[j];
    cases.push_back(std::move(c));
  }
  return cases;
}

Estimate run(const Case& c, double tol, std::int64_t budget, unsigned threads = 1,
             std::uint64_t seed = 7) {
  const Factor f = factorize(c.lower, c.upper, c.cov);
  EXPECT_FALSE(f.singular);
  const Tilt t = solve_tilt(f);
  EXPECT_TRUE(t.solved);
  EstimateOptions o;
  o.log_tolerance = tol;
  o.max_evaluations = budget;
  o.threads = threads;
  o.seed = seed;
  return estimate_log(f, t, o);
}

TEST(TiltedEstimator, IndependentOrthantsAreExactDownTo1e280) {
  // Phi(b)^n from n = 2 to 40, the smallest near 1e-280: with no correlation the saddle
  // point has mu = 0 and every weight is the product itself.
  for (auto [n, b] : {std::pair{2, -1.0}, {5, -3.5}, {10, -11.0}, {40, -5.5}, {3, 0.75}}) {
    Case c{0,
           static_cast<std::size_t>(n),
           0.0,
           std::vector<double>(n, -inf),
           std::vector<double>(n, b),
           std::vector<double>(n * n, 0.0)};
    for (int i = 0; i < n; ++i) c.cov[i * n + i] = 1.0;
    const double exact = n * log_normal_cdf(b);
    const Estimate e = run(c, 1e-6, 100000);
    EXPECT_NEAR(e.log_value, exact, 1e-12 * std::fabs(exact)) << n << " " << b;
    EXPECT_TRUE(e.converged);
  }
}

TEST(TiltedEstimator, SaddlePointSolvesTheGradientSystemAndBoundsLogP) {
  for (const Case& c : orthants()) {
    if (c.group != 0 || c.n > 8) continue;
    const Factor f = factorize(c.lower, c.upper, c.cov);
    const Tilt t = solve_tilt(f);
    ASSERT_TRUE(t.solved);
    // Newton's method converges quadratically from the start: a wrong Hessian shows as
    // many iterations.
    EXPECT_LE(t.iterations, 12) << c.n;
    std::vector<double> g(2 * (c.n - 1));
    const double psi = tilt_function(f, t.x, t.mu, g);
    EXPECT_DOUBLE_EQ(psi, t.psi);
    for (double v : g) EXPECT_LE(std::fabs(v), 1e-8);
    // exp(psi*) bounds P from above, and closely (within a factor e^2 here).
    EXPECT_GE(t.psi, c.log_p - 1e-9);
    EXPECT_LE(t.psi, c.log_p + 2.0);
  }
}

// A variable confined to a width of 1e-5 has a truncated variance near 1e-11, below which
// the Newton step's elimination of mu is not taken: the whole system is solved instead.
TEST(TiltedEstimator, SaddlePointOfANarrowIntervalSolvesTheWholeSystem) {
  const std::size_t n = 4;
  std::vector<double> cov(n * n, 0.5);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  const std::vector<double> lo{-inf, 0.2, -inf, -inf}, up{-1.0, 0.2 + 1e-5, -1.5, -1.0};
  const Factor f = factorize(lo, up, cov);
  const Tilt t = solve_tilt(f);
  ASSERT_TRUE(t.solved);
  EXPECT_LE(t.iterations, 12);
  std::vector<double> g(2 * (n - 1));
  tilt_function(f, t.x, t.mu, g);
  for (double v : g) EXPECT_LE(std::fabs(v), 1e-8);
}

TEST(TiltedEstimator, GradientOfPsiMatchesFiniteDifferences) {
  const Case c = orthants()[37];  // an equicorrelated case of 5 variables
  const Factor f = factorize(c.lower, c.upper, c.cov);
  const std::size_t m = c.n - 1;
  std::vector<double> x(f.start.begin(), f.start.begin() + m), mu(m, 0.3), g(2 * m), dummy(2 * m);
  tilt_function(f, x, mu, g);
  const double h = 1e-6;
  for (std::size_t k = 0; k < 2 * m; ++k) {
    auto& v = k < m ? x[k] : mu[k - m];
    const double keep = v;
    v = keep + h;
    const double up = tilt_function(f, x, mu, dummy);
    v = keep - h;
    const double down = tilt_function(f, x, mu, dummy);
    v = keep;
    EXPECT_NEAR((up - down) / (2 * h), g[k], 1e-6) << k;
  }
}

// One-factor orthants with P from 1e-3 down to about 1e-30, through log_probability with a
// rel_tol: every estimate within it, the reported error covering the true one on at least
// 99% of the table.
TEST(TiltedEstimatorSlow, OneFactorTableWithinToleranceAndCovered) {
  const double tol = 2e-3;
  int cases = 0, covered = 0, converged = 0;
  double worst = 0.0;
  for (const Case& c : orthants()) {
    if (c.group != 0) continue;
    Options o;
    o.abs_tol = 0.0;
    o.rel_tol = tol;
    o.max_evaluations = 4'000'000;
    const LogResult r = log_probability(Problem::normal(c.lower, c.upper, c.cov), o);
    const double err = std::fabs(r.log_value - c.log_p);
    ++cases;
    covered += err <= r.log_error;
    converged += r.status == Status::converged;
    EXPECT_LE(std::fabs(std::expm1(r.log_value - c.log_p)), tol)
        << "n " << c.n << " log P " << c.log_p;
    worst = std::max(worst, err / r.log_error);
  }
  EXPECT_GE(cases, 100);
  EXPECT_GE(covered, 0.99 * cases) << "worst true/reported " << worst;
  EXPECT_EQ(converged, cases);
}

// rho = 1/2 orthants at 0 (P = 1/(n + 1)) at n = 3, 6, 12, 20, tolerance 1e-3, 100 seeds
// 1000 apart each: the reported error covers the true one in at least 99% of the 400 runs.
// Small problems mostly stop after the first pass, where the spread of 12 randomizations is
// all the error knows; with 4 standard errors these seeds missed 5 times.
TEST(TiltedEstimatorSlow, OrthantsAtZeroCoveredOverSeeds) {
  int runs = 0, covered = 0;
  double worst = 0.0;
  for (std::size_t n : {3u, 6u, 12u, 20u}) {
    std::vector<double> cov(n * n, 0.5);
    for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
    const Problem p =
        Problem::normal(std::vector<double>(n, -inf), std::vector<double>(n, 0.0), cov);
    for (std::uint64_t k = 1; k <= 100; ++k) {
      Options o;
      o.abs_tol = 0.0;
      o.rel_tol = 1e-3;
      o.seed = 1000 * k;
      const LogResult r = log_probability(p, o);
      const double err = std::fabs(r.log_value + std::log(n + 1.0));
      ++runs;
      covered += err <= r.log_error;
      worst = std::max(worst, err / r.log_error);
      EXPECT_EQ(r.status, Status::converged) << n << " " << k;
    }
  }
  EXPECT_GE(covered, 0.99 * runs) << "worst true/reported " << worst;
}

// The everyday share of the table: ten cases of 2 to 12 variables.
TEST(TiltedEstimator, OneFactorSampleWithinTolerance) {
  const auto all = orthants();
  for (std::size_t k = 0; k < all.size() && k < 120; k += 12) {
    const Case& c = all[k];
    const Estimate e = run(c, 5e-3, 400'000);
    EXPECT_TRUE(e.converged) << k;
    EXPECT_LE(std::fabs(e.log_value - c.log_p), std::max(e.log_error, 5e-3)) << k;
  }
}

// Far tails: P from 1e-64 to 1e-335 at n = 10 to 100.
TEST(TiltedEstimator, FarTailsDownTo1e300) {
  for (const Case& c : orthants()) {
    if (c.group != 1) continue;
    const Estimate e = run(c, 1e-2, 2'000'000);
    EXPECT_TRUE(e.converged) << c.n << " " << c.log_p;
    EXPECT_LE(std::fabs(e.log_value - c.log_p), e.log_error) << c.n << " " << c.log_p;
  }
}

// One-factor rectangles (tests/reference/tilting_rectangles.py): upper tails, boxes on
// either side of 0 and about it, mixtures, n = 6 to 60; the two-sided and upper-open steps
// of the sampler and the reflected intervals, each within its tolerance and covered.
TEST(TiltedEstimator, OneFactorRectanglesWithinToleranceAndCovered) {
  const auto table = testing::read_reference("tilting_rectangles.csv");
  ASSERT_EQ(table.rows.size(), 8u);
  for (const auto& row : table.rows) {
    const auto n = static_cast<std::size_t>(row[0]);
    Case c{0, n, row[1], {}, {}, std::vector<double>(n * n)};
    c.lower.assign(row.begin() + 2, row.begin() + 2 + static_cast<std::ptrdiff_t>(n));
    c.upper.assign(row.begin() + 2 + static_cast<std::ptrdiff_t>(n),
                   row.begin() + 2 + 2 * static_cast<std::ptrdiff_t>(n));
    const double* l = &row[2 + 2 * n];
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) c.cov[i * n + j] = i == j ? 1.0 : l[i] * l[j];
    const Estimate e = run(c, 2e-3, 2'000'000);
    EXPECT_TRUE(e.converged) << n << " " << c.log_p;
    EXPECT_LE(std::fabs(e.log_value - c.log_p), e.log_error) << n << " " << c.log_p;
  }
}

// A pass whose relative error r lies between 1 - exp(-tol) and tol has a log error
// -log(1 - r) just above tol: the next pass must grow instead of ending the call unconverged
// with its budget unspent (this happened at 1 of 400 seeds here).
TEST(TiltedEstimator, ErrorJustAboveTheToleranceGrowsThePoints) {
  const std::size_t n = 8;
  Case c{0,
         n,
         0.0,
         std::vector<double>(n, -inf),
         std::vector<double>(n, -1.0),
         std::vector<double>(n * n, 0.5)};
  for (std::size_t i = 0; i < n; ++i) c.cov[i * n + i] = 1.0;
  int unconverged = 0;
  for (std::uint64_t k = 1; k <= 400; ++k) {
    const Estimate e = run(c, 1e-3, 100'000'000, 1, 1000 * k);
    unconverged += !e.converged;
  }
  EXPECT_EQ(unconverged, 0);
}

TEST(TiltedEstimator, SameBitsForAnyThreadCountAndSeedMatters) {
  const Case c = orthants()[40];
  const Estimate one = run(c, 1e-3, 200'000, 1);
  const Estimate three = run(c, 1e-3, 200'000, 3);
  const Estimate other = run(c, 1e-3, 200'000, 1, 8);
  EXPECT_EQ(one.log_value, three.log_value);
  EXPECT_EQ(one.log_error, three.log_error);
  EXPECT_EQ(one.evaluations, three.evaluations);
  EXPECT_NE(one.log_value, other.log_value);
  EXPECT_NEAR(one.log_value, other.log_value, one.log_error + other.log_error);
}

TEST(TiltedEstimator, SingularMatrixIsReported) {
  const std::vector<double> lo{-inf, -inf, -inf}, up{0, 0, 1};
  const std::vector<double> cov{1, 1, 0, 1, 1, 0, 0, 0, 1};  // X_2 = X_1
  EXPECT_TRUE(factorize(lo, up, cov).singular);
}

}  // namespace
}  // namespace tavolimbra::tilting
