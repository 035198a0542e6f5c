// Gradients against closed forms: independent variables (products of univariate terms), the
// bivariate case from the bivariate density, orthants whose probability is known in closed
// form (trivariate, and equicorrelated with rho = 1/2), and the cases without a derivative.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/fixtures.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace {

using tavolimbra::testing::accurate;
using tavolimbra::testing::Phi;

constexpr double pi = std::numbers::pi;

double phi(double x) { return std::isinf(x) ? 0.0 : std::exp(-0.5 * x * x) / std::sqrt(2 * pi); }

// Conditional probabilities of up to three variables to near rounding.

TEST(GradientClosedForm, IndependentVariablesAreProducts) {
  // Mixed finite and infinite limits, a mean and unequal variances.
  const std::vector<double> lo{-1.0, -inf, 0.5, -2.0}, up{0.5, 1.2, inf, 2.5};
  const std::vector<double> mu{0.1, -0.3, 0.0, 0.4}, var{1.0, 2.25, 0.5, 4.0};
  const std::size_t n = 4;
  std::vector<double> cov(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = var[i];
  const Gradient g = gradient(Problem::normal(lo, up, cov, mu));
  std::vector<double> p(n), za(n), zb(n), s(n);
  double P = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = std::sqrt(var[i]);
    za[i] = (lo[i] - mu[i]) / s[i];
    zb[i] = (up[i] - mu[i]) / s[i];
    p[i] = Phi(zb[i]) - Phi(za[i]);
    P *= p[i];
  }
  EXPECT_NEAR(g.probability.value, P, 1e-14);
  EXPECT_FALSE(g.undefined);
  auto za_phi = [&](std::size_t i) { return std::isinf(za[i]) ? 0.0 : za[i] * phi(za[i]); };
  auto zb_phi = [&](std::size_t i) { return std::isinf(zb[i]) ? 0.0 : zb[i] * phi(zb[i]); };
  for (std::size_t i = 0; i < n; ++i) {
    const double others = P / p[i];
    EXPECT_NEAR(g.upper[i], phi(zb[i]) / s[i] * others, 1e-14) << i;
    EXPECT_NEAR(g.lower[i], -phi(za[i]) / s[i] * others, 1e-14) << i;
    EXPECT_NEAR(g.mean[i], -(phi(zb[i]) - phi(za[i])) / s[i] * others, 1e-14) << i;
    EXPECT_NEAR(g.cov[i * n + i], (za_phi(i) - zb_phi(i)) / (2 * var[i]) * others, 1e-14) << i;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      // d^2 P / dx_i dx_j, half of it in each of the two entries
      const double di = (phi(zb[i]) - phi(za[i])) / s[i], dj = (phi(zb[j]) - phi(za[j])) / s[j];
      const double joint = di * dj * P / (p[i] * p[j]);
      EXPECT_NEAR(g.cov[i * n + j], 0.5 * joint, 1e-14) << i << j;
    }
  }
  // An infinite limit contributes exactly 0.
  EXPECT_EQ(g.lower[1], 0.0);
  EXPECT_EQ(g.lower_error[1], 0.0);
  EXPECT_EQ(g.upper[2], 0.0);
}

TEST(GradientClosedForm, BivariateFromTheBivariateDensity) {
  const double rho = -0.35, r = std::sqrt(1 - rho * rho);
  const std::vector<double> lo{-0.7, -1.1}, up{1.3, 0.4}, cov{1, rho, rho, 1};
  const Gradient g = gradient(Problem::normal(lo, up, cov));
  auto density2 = [&](double x, double y) {
    return std::exp(-(x * x - 2 * rho * x * y + y * y) / (2 * r * r)) / (2 * pi * r);
  };
  auto cond = [&](double x, double a, double b) {  // P(a <= Y <= b | X = x)
    return Phi((b - rho * x) / r) - Phi((a - rho * x) / r);
  };
  EXPECT_NEAR(g.upper[0], phi(up[0]) * cond(up[0], lo[1], up[1]), 1e-14);
  EXPECT_NEAR(g.lower[0], -phi(lo[0]) * cond(lo[0], lo[1], up[1]), 1e-14);
  EXPECT_NEAR(g.upper[1], phi(up[1]) * cond(up[1], lo[0], up[0]), 1e-14);
  EXPECT_NEAR(g.lower[1], -phi(lo[1]) * cond(lo[1], lo[0], up[0]), 1e-14);
  const double corners = density2(up[0], up[1]) - density2(up[0], lo[1]) - density2(lo[0], up[1]) +
                         density2(lo[0], lo[1]);
  EXPECT_NEAR(g.cov[1], 0.5 * corners, 1e-14);
  EXPECT_NEAR(g.cov[2], 0.5 * corners, 1e-14);
}

// P = 1/8 + (asin r12 + asin r13 + asin r23)/(4 pi) with unit variances: dP/dr_ij =
// 1/(4 pi sqrt(1 - r_ij^2)), and dP/dsigma_ii = -sum_j r_ij dP/dr_ij / 2 (P depends on the
// correlations only).
TEST(GradientClosedForm, TrivariateOrthant) {
  const double r[3][3] = {{1, 0.6, -0.25}, {0.6, 1, 0.1}, {-0.25, 0.1, 1}};
  std::vector<double> cov(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov[i * 3 + j] = r[i][j];
  const std::vector<double> lo(3, -inf), up(3, 0.0);
  const Gradient g = gradient(Problem::normal(lo, up, cov), accurate());
  EXPECT_NEAR(g.probability.value,
              0.125 + (std::asin(0.6) + std::asin(-0.25) + std::asin(0.1)) / (4 * pi), 1e-10);
  auto d = [&](int i, int j) { return 1 / (4 * pi * std::sqrt(1 - r[i][j] * r[i][j])); };
  for (int i = 0; i < 3; ++i) {
    double diag = 0.0;
    for (int j = 0; j < 3; ++j) {
      if (j == i) continue;
      EXPECT_NEAR(g.cov[i * 3 + j] + g.cov[j * 3 + i], d(i, j), 1e-12) << i << j;
      EXPECT_EQ(g.cov[i * 3 + j], g.cov[j * 3 + i]);
      diag -= 0.5 * r[i][j] * d(i, j);
    }
    EXPECT_NEAR(g.cov[i * 3 + i], diag, 1e-12) << i;
  }
}

// rho = 1/2: P = 1/(n + 1); given X_i = 0 the others have correlation 1/3, whose orthant is
// 1/4 + asin(1/3)/(2 pi) for two variables and 1/8 + 3 asin(1/3)/(4 pi) for three.
TEST(GradientClosedForm, EquicorrelatedOrthantLimits) {
  const double cond[2] = {0.25 + std::asin(1.0 / 3) / (2 * pi),
                          0.125 + 3 * std::asin(1.0 / 3) / (4 * pi)};
  for (std::size_t n : {3u, 4u}) {
    std::vector<double> cov(n * n, 0.5);
    for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
    const Gradient g =
        gradient(Problem::normal(std::vector<double>(n, -inf), std::vector<double>(n, 0.0), cov),
                 accurate());
    EXPECT_NEAR(g.probability.value, 1.0 / (n + 1), 1e-10);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(g.upper[i], phi(0) * cond[n - 3], 1e-9) << n << " " << i;
      EXPECT_LE(std::fabs(g.upper[i] - phi(0) * cond[n - 3]), g.upper_error[i] + 1e-12);
    }
  }
}

TEST(GradientClosedForm, WhereNoDerivativeExistsTheEntryIsNaN) {
  {  // singular matrix X_2 = X_1: no derivative in the matrix; the limits have one while
     // b_1 != b_2 (only the smaller limit matters)
    const Gradient g =
        gradient(Problem::normal(std::vector<double>{-inf, -inf}, std::vector<double>{0.3, 1.0},
                                 std::vector<double>{1, 1, 1, 1}));
    EXPECT_TRUE(g.undefined);
    for (double v : g.cov) EXPECT_TRUE(std::isnan(v));
    EXPECT_NEAR(g.upper[0], phi(0.3), 1e-12);
    EXPECT_NEAR(g.upper[1], 0.0, 1e-12);
  }
  {  // ... and at b_1 == b_2 the limits have none either
    const Gradient g =
        gradient(Problem::normal(std::vector<double>{-inf, -inf}, std::vector<double>{0.5, 0.5},
                                 std::vector<double>{1, 1, 1, 1}));
    EXPECT_TRUE(g.undefined);
    EXPECT_TRUE(std::isnan(g.upper[0]));
    EXPECT_TRUE(std::isnan(g.upper[1]));
    EXPECT_TRUE(std::isnan(g.upper_error[0]));
  }
  {  // a variable without variance sitting on its upper limit
    const Gradient g =
        gradient(Problem::normal(std::vector<double>{-1, -inf}, std::vector<double>{1, 0.25},
                                 std::vector<double>{1, 0, 0, 0}, std::vector<double>{0, 0.25}));
    EXPECT_TRUE(g.undefined);
    EXPECT_TRUE(std::isnan(g.upper[1]));
    EXPECT_TRUE(std::isnan(g.mean[1]));
    EXPECT_EQ(g.lower[1], 0.0);
    EXPECT_NEAR(g.upper[0], phi(1.0), 1e-12);
  }
  {  // lower == upper: P is 0 on one side and grows on the other
    const Gradient g =
        gradient(Problem::normal(std::vector<double>{0.2, -1}, std::vector<double>{0.2, 1}, {}));
    EXPECT_EQ(g.probability.value, 0.0);
    EXPECT_TRUE(g.undefined);
    EXPECT_TRUE(std::isnan(g.upper[0]));
    EXPECT_EQ(g.upper[1], 0.0);
  }
  {  // lower > upper: P is 0 all around, every derivative 0
    const Gradient g =
        gradient(Problem::normal(std::vector<double>{0.3, -1}, std::vector<double>{0.2, 1}, {}));
    EXPECT_FALSE(g.undefined);
    for (double v : g.upper) EXPECT_EQ(v, 0.0);
    for (double v : g.cov) EXPECT_EQ(v, 0.0);
  }
  {  // Student t with nu <= 2: the matrix derivative is not available
    const Gradient g =
        gradient(Problem::student_t(std::vector<double>{-inf, -inf}, std::vector<double>{0, 1},
                                    std::vector<double>{1, .3, .3, 1}, 2.0));
    EXPECT_TRUE(g.undefined);
    for (double v : g.cov) EXPECT_TRUE(std::isnan(v));
    EXPECT_GT(g.upper[0], 0.0);
  }
}

}  // namespace
}  // namespace tavolimbra
