// Gradients against independent references: one-factor problems by mpmath quadrature of the
// differentiated one-dimensional integral (tests/reference/gradient_one_factor.py), and
// central finite differences of high-accuracy values for normal and t problems, along the
// limits, the mean, a symmetric direction of the matrix and one symmetric pair of entries.
#include "support/reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/fixtures.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace {

using tavolimbra::testing::accurate;

TEST(GradientReference, OneFactorProblemsMatchQuadrature) {
  const auto table = testing::read_reference("gradient_one_factor.csv");
  ASSERT_EQ(table.rows.size(), 5u);
  for (const auto& row : table.rows) {
    const std::size_t n = static_cast<std::size_t>(row[0]);
    const double* a = &row[2];
    const double* b = a + n;
    const double* l = b + n;
    const double* s2 = l + n;
    const double* ga = s2 + n;
    const double* gb = ga + n;
    const double* gc = gb + n;
    std::vector<double> cov(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        cov[i * n + j] = i == j ? l[i] * l[i] + s2[i] : l[i] * l[j];
    Options o;
    o.abs_tol = 1e-9;
    o.method = Method::adaptive;
    const Gradient g = gradient(Problem::normal(std::span(a, n), std::span(b, n), cov), o);
    // The value is the adaptive driver's, whose error at n = 5 is a few times its estimate.
    EXPECT_NEAR(g.probability.value, row[1], 5e-8);
    EXPECT_FALSE(g.undefined);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(g.lower[i], ga[i], 1e-8) << n << " lower " << i;
      EXPECT_NEAR(g.upper[i], gb[i], 1e-8) << n << " upper " << i;
      EXPECT_NEAR(g.mean[i], -(ga[i] + gb[i]), 1e-8) << n << " mean " << i;
      EXPECT_LE(g.upper_error[i], 1e-8);
      for (std::size_t j = 0; j < n; ++j)
        EXPECT_NEAR(g.cov[i * n + j], gc[i * n + j], 1e-8) << n << " cov " << i << j;
    }
  }
}

struct Setup {
  std::vector<double> lo, up, cov, mu;
  double nu;
  Problem make() const { return Problem::student_t(lo, up, cov, nu, mu); }
};

double value(const Setup& s) { return probability(s.make(), accurate()).value; }

// (P(x + h d) - P(x - h d)) / 2h for a change applied by `move(setup, t)`.
template <class Move>
double central(const Setup& s, Move move, double h) {
  Setup plus = s, minus = s;
  move(plus, h);
  move(minus, -h);
  return (value(plus) - value(minus)) / (2 * h);
}

void check_against_differences(const Setup& s) {
  const std::size_t n = s.lo.size();
  const Gradient g = gradient(s.make(), accurate());
  ASSERT_FALSE(g.undefined);
  const double h = 1e-3, tol = 2e-6;
  for (std::size_t i = 0; i < n; ++i) {
    auto upper = [i](Setup& t, double d) { t.up[i] += d; };
    auto lower = [i](Setup& t, double d) { t.lo[i] += d; };
    auto mean = [i](Setup& t, double d) { t.mu[i] += d; };
    if (std::isfinite(s.up[i])) {
      EXPECT_NEAR(g.upper[i], central(s, upper, h), tol) << i;
    }
    if (std::isfinite(s.lo[i])) {
      EXPECT_NEAR(g.lower[i], central(s, lower, h), tol) << i;
    }
    EXPECT_NEAR(g.mean[i], central(s, mean, h), tol) << i;
  }
  // One symmetric pair sigma_01 = sigma_10 moved together: the two entries' sum.
  EXPECT_NEAR(g.cov[1] + g.cov[n],
              central(
                  s,
                  [n](Setup& t, double d) {
                    t.cov[1] += d;
                    t.cov[n] += d;
                  },
                  h),
              tol);
  // A diagonal entry.
  EXPECT_NEAR(g.cov[n + 1],
              central(
                  s, [n](Setup& t, double d) { t.cov[n + 1] += d; }, h),
              tol);
  // A symmetric direction of the whole matrix: sum_ij cov_ij dSigma_ij.
  std::vector<double> dir(n * n);
  double along = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      dir[i * n + j] = dir[j * n + i] = 0.1 * std::sin(1.0 + 3.0 * i + 7.0 * j);
    }
  for (std::size_t k = 0; k < n * n; ++k) along += g.cov[k] * dir[k];
  EXPECT_NEAR(along,
              central(
                  s,
                  [&dir](Setup& t, double d) {
                    for (std::size_t k = 0; k < dir.size(); ++k) t.cov[k] += d * dir[k];
                  },
                  h),
              tol);
}

TEST(GradientReference, NormalAgreesWithFiniteDifferences) {
  check_against_differences({{-1.0, -inf, -0.5},
                             {0.75, 0.5, 2.0},
                             {1.5, 0.4, -0.3, 0.4, 1.0, 0.5, -0.3, 0.5, 2.0},
                             {0.2, -0.1, 0.3},
                             inf});
}

TEST(GradientReference, StudentTAgreesWithFiniteDifferences) {
  check_against_differences({{-1.0, -inf, -0.5},
                             {0.75, 0.5, 2.0},
                             {1.5, 0.4, -0.3, 0.4, 1.0, 0.5, -0.3, 0.5, 2.0},
                             {0.2, -0.1, 0.3},
                             5.0});
}

}  // namespace
}  // namespace tavolimbra
