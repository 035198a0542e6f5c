// The one-pass gradient: the derivative of the lattice estimator itself (central differences
// of probability() on the same points), the true gradient (closed forms of the trivariate
// orthant, the conditional-problem method), variables without a finite limit, thread counts,
// and the problems where the conditional method answers instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace {

using V = std::vector<double>;
constexpr double pi = std::numbers::pi;

struct Case {
  V lo, up, cov, mu;
  double nu = inf;
  Problem make() const { return Problem::student_t(lo, up, cov, nu, mu); }
};

// Five variables with both kinds of open ends, a mean, unequal variances and no ties in the
// ordering (so that small changes keep the variables' order).
Case five(double nu) {
  Case s{{-1.0, -inf, -0.5, -2.0, 0.1},
         {0.75, 0.5, 2.0, 1.3, inf},
         V(25),
         {0.2, -0.1, 0.3, 0, 0.05},
         nu};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j <= i; ++j)
      s.cov[i * 5 + j] = s.cov[j * 5 + i] =
          i == j ? 1.0 + 0.3 * i
                 : 0.3 * std::sin(1.0 + i + 2.0 * j) * std::sin(1.0 + j + 2.0 * i) + 0.2;
  return s;
}

// NaN equal to NaN, otherwise the same bits.
bool same(const V& a, const V& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(OnePassGradient, IsTheDerivativeOfTheEstimatorOnItsPoints) {
  // A fixed number of points (tolerance 0, the budget of 8 passes' worth) makes probability()
  // a smooth function of the arguments: its central differences are the one-pass gradient.
  Options o;
  o.abs_tol = 0.0;
  o.max_evaluations = 12 * 1024;
  o.method = Method::lattice;
  for (double nu : {inf, 4.5, 1.5}) {
    const Case s = five(nu);
    const std::size_t n = s.lo.size();
    const Gradient g = gradient(s.make(), o, GradientParts::all, GradientMethod::one_pass);
    EXPECT_EQ(g.probability.method, Method::lattice);
    EXPECT_EQ(g.probability.status, Status::budget_exhausted);
    EXPECT_NEAR(g.probability.value, probability(s.make(), o).value, 1e-15);
    EXPECT_FALSE(g.undefined);
    const double h = 1e-5;
    auto central = [&](auto move) {
      Case plus = s, minus = s;
      move(plus, h);
      move(minus, -h);
      return (probability(plus.make(), o).value - probability(minus.make(), o).value) / (2 * h);
    };
    auto check = [&](double got, double want, const char* what, std::size_t i, std::size_t j) {
      EXPECT_NEAR(got, want, 1e-9 + 1e-7 * std::fabs(want))
          << what << " " << i << " " << j << " nu " << nu;
    };
    for (std::size_t i = 0; i < n; ++i) {
      if (std::isfinite(s.up[i]))
        check(g.upper[i], central([i](Case& t, double d) { t.up[i] += d; }), "upper", i, 0);
      else
        EXPECT_EQ(g.upper[i], 0.0);
      if (std::isfinite(s.lo[i]))
        check(g.lower[i], central([i](Case& t, double d) { t.lo[i] += d; }), "lower", i, 0);
      else
        EXPECT_EQ(g.lower[i], 0.0);
      check(g.mean[i], central([i](Case& t, double d) { t.mu[i] += d; }), "mean", i, 0);
      for (std::size_t j = 0; j <= i; ++j) {
        // A symmetric pair moves together: the two entries' sum; a diagonal entry alone.
        const double want = central([&](Case& t, double d) {
          t.cov[i * n + j] += d;
          if (i != j) t.cov[j * n + i] += d;
        });
        check(i == j ? g.cov[i * n + i] : g.cov[i * n + j] + g.cov[j * n + i], want, "cov", i, j);
        EXPECT_EQ(g.cov[i * n + j], g.cov[j * n + i]);
      }
    }
  }
}

// P = 1/8 + (asin r12 + asin r13 + asin r23)/(4 pi) for limits at the mean, whatever the
// variances: dP/dSigma_ij = dP/dr_ij / (s_i s_j) with dP/dr_ij = 1/(4 pi sqrt(1 - r_ij^2)),
// dP/db_i = phi(0)/s_i (1/4 + asin(r_jk.i)/(2 pi)) with the partial correlation r_jk.i, and
// 2 Sigma_ii dP/dSigma_ii = -sum_j Sigma_ij dP/dSigma_ij (P is invariant under scaling).
TEST(OnePassGradient, TrivariateOrthantClosedForm) {
  const double r[3][3] = {{1, 0.6, -0.25}, {0.6, 1, 0.1}, {-0.25, 0.1, 1}};
  const double sd[3] = {0.5, 1.0, 2.0};
  const V mu{0.3, -1.0, 2.0};
  V cov(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov[i * 3 + j] = r[i][j] * sd[i] * sd[j];
  Options o;
  o.abs_tol = 1e-5;
  const Gradient g = gradient(Problem::normal(V(3, -inf), mu, cov, mu), o, GradientParts::all,
                              GradientMethod::one_pass);
  ASSERT_EQ(g.probability.method, Method::lattice);
  auto covered = [](double got, double err, double want) {
    EXPECT_LE(std::fabs(got - want), 2 * err + 1e-12) << got << " " << want;
    EXPECT_LT(err, 1e-4);
  };
  covered(g.probability.value, g.probability.error,
          0.125 + (std::asin(0.6) + std::asin(-0.25) + std::asin(0.1)) / (4 * pi));
  auto d = [&](int i, int j) { return 1 / (4 * pi * std::sqrt(1 - r[i][j] * r[i][j])); };
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const double partial = (r[j][k] - r[i][j] * r[i][k]) /
                           std::sqrt((1 - r[i][j] * r[i][j]) * (1 - r[i][k] * r[i][k]));
    const double db = 1 / (sd[i] * std::sqrt(2 * pi)) * (0.25 + std::asin(partial) / (2 * pi));
    covered(g.upper[i], g.upper_error[i], db);
    covered(g.mean[i], g.mean_error[i], -db);
    EXPECT_EQ(g.lower[i], 0.0);
    double diag = 0.0;
    for (int m = 0; m < 3; ++m) {
      if (m == i) continue;
      const double one_parameter = d(i, m) / (sd[i] * sd[m]);
      covered(g.cov[i * 3 + m], g.cov_error[i * 3 + m], 0.5 * one_parameter);
      diag -= cov[i * 3 + m] * one_parameter;
    }
    covered(g.cov[i * 3 + i], g.cov_error[i * 3 + i], diag / (2 * cov[i * 3 + i]));
  }
}

TEST(OnePassGradient, AgreesWithTheConditionalMethod) {
  Options o;
  o.abs_tol = 1e-5;
  for (double nu : {inf, 4.5}) {
    const Case s = five(nu);
    const Gradient a = gradient(s.make(), o, GradientParts::all, GradientMethod::one_pass);
    const Gradient b = gradient(s.make(), o, GradientParts::all, GradientMethod::conditional);
    ASSERT_FALSE(a.undefined);
    ASSERT_FALSE(b.undefined);
    auto agree = [&](const V& x, const V& ex, const V& y, const V& ey, const char* what) {
      for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_LE(std::fabs(x[i] - y[i]), ex[i] + ey[i] + 1e-12)
            << what << " " << i << " nu " << nu;
    };
    agree(a.lower, a.lower_error, b.lower, b.lower_error, "lower");
    agree(a.upper, a.upper_error, b.upper, b.upper_error, "upper");
    agree(a.mean, a.mean_error, b.mean, b.mean_error, "mean");
    agree(a.cov, a.cov_error, b.cov, b.cov_error, "cov");
  }
}

TEST(OnePassGradient, VariablesWithoutFiniteLimitsAndThreads) {
  // Variable 2 has no finite limit: P does not depend on it, so its entries are 0 and the
  // others are those of the problem without it, bit for bit.
  const Case s = five(3.5);
  Case wide = s;
  wide.lo.insert(wide.lo.begin() + 2, -inf);
  wide.up.insert(wide.up.begin() + 2, inf);
  wide.mu.insert(wide.mu.begin() + 2, 0.7);
  wide.cov.assign(36, 0.0);
  for (std::size_t i = 0, ii = 0; i < 6; ++i) {
    if (i == 2) continue;
    for (std::size_t j = 0, jj = 0; j < 6; ++j) {
      if (j == 2) continue;
      wide.cov[i * 6 + j] = s.cov[ii * 5 + jj];
      ++jj;
    }
    ++ii;
  }
  for (std::size_t i = 0; i < 6; ++i)
    wide.cov[i * 6 + 2] = wide.cov[2 * 6 + i] = i == 2 ? 2.0 : 0.3;
  const Gradient g = gradient(s.make());
  const Gradient w = gradient(wide.make());
  EXPECT_EQ(w.probability.value, g.probability.value);
  for (std::size_t i = 0, ii = 0; i < 6; ++i) {
    if (i == 2) {
      EXPECT_EQ(w.upper[i], 0.0);
      EXPECT_EQ(w.mean[i], 0.0);
      for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(w.cov[i * 6 + j], 0.0);
      continue;
    }
    EXPECT_EQ(w.upper[i], g.upper[ii]);
    EXPECT_EQ(w.lower_error[i], g.lower_error[ii]);
    for (std::size_t j = 0, jj = 0; j < 6; ++j) {
      if (j == 2) continue;
      EXPECT_EQ(w.cov[i * 6 + j], g.cov[ii * 5 + jj]);
      ++jj;
    }
    ++ii;
  }
  // Any thread count gives the same bits.
  Options o;
  o.abs_tol = 1e-6;
  const Gradient one = gradient(s.make(), o);
  o.threads = 5;
  const Gradient five_threads = gradient(s.make(), o);
  EXPECT_EQ(one.probability.value, five_threads.probability.value);
  EXPECT_TRUE(same(one.upper, five_threads.upper));
  EXPECT_TRUE(same(one.cov, five_threads.cov));
  EXPECT_TRUE(same(one.cov_error, five_threads.cov_error));
}

TEST(OnePassGradient, DegenerateProblemsGoToTheConditionalMethod) {
  const Case cases[] = {
      // X_1 = X_0: a singular matrix on variables with finite limits
      {{-inf, -inf, -1}, {0.3, 1.0, 1}, {1, 1, 0.2, 1, 1, 0.2, 0.2, 0.2, 1}, {0, 0, 0}, inf},
      // a variable without variance sitting on its limit
      {{-1, -inf, -inf}, {1, 0.25, 0.5}, {1, 0, 0.3, 0, 0, 0, 0.3, 0, 1}, {0, 0.25, 0}, inf},
      // two variables with a finite limit: answered directly
      {{-inf, -inf, -inf},
       {0.5, inf, 1.0},
       {1, 0.3, 0.2, 0.3, 1, 0.1, 0.2, 0.1, 1},
       {0, 0, 0},
       3.0},
      // an empty rectangle
      {{0.2, -1, -1}, {0.2, 1, 1}, {}, {}, inf},
  };
  for (const Case& s : cases) {
    const Gradient a = gradient(s.make(), Options{}, GradientParts::all, GradientMethod::one_pass);
    const Gradient b =
        gradient(s.make(), Options{}, GradientParts::all, GradientMethod::conditional);
    EXPECT_EQ(a.probability.value, b.probability.value);
    EXPECT_EQ(a.undefined, b.undefined);
    EXPECT_TRUE(same(a.upper, b.upper));
    EXPECT_TRUE(same(a.mean, b.mean));
    EXPECT_TRUE(same(a.cov, b.cov));
  }
}

}  // namespace
}  // namespace tavolimbra

namespace tavolimbra {
namespace {

TEST(GradientLargeNu, TendsToTheNormalGradient) {
  // t and normal agree to double precision far beyond nu = 1e15; every nu the value takes
  // is taken, by both methods.
  Options o;
  o.abs_tol = 1e-4;
  const Gradient normal = gradient(five(inf).make(), o);
  for (double nu : {1e15, 1e16, 1e100, 1e308})
    for (GradientMethod method : {GradientMethod::one_pass, GradientMethod::conditional}) {
      const Gradient g = gradient(five(nu).make(), o, GradientParts::all, method);
      ASSERT_FALSE(g.undefined) << nu;
      EXPECT_EQ(g.probability.status, Status::converged);
      auto near = [&](const V& x, const V& ex, const V& y, const V& ey, const char* what) {
        for (std::size_t i = 0; i < x.size(); ++i)
          EXPECT_LE(std::fabs(x[i] - y[i]), ex[i] + ey[i] + 1e-12)
              << what << " " << i << " nu " << nu << " method " << static_cast<int>(method);
      };
      near(g.upper, g.upper_error, normal.upper, normal.upper_error, "upper");
      near(g.lower, g.lower_error, normal.lower, normal.lower_error, "lower");
      near(g.cov, g.cov_error, normal.cov, normal.cov_error, "cov");
    }
}

}  // namespace
}  // namespace tavolimbra
