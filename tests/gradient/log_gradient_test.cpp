// d log P: the tilted estimator's derivative against mpmath references of equicorrelated
// orthants down to P = 1e-300 (bench/gradient/log_gradient_cases.py), against the gradient
// divided by P where P is a double, in closed form for independent variables, and through C.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tavolimbra/probability.h"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace {

using V = std::vector<double>;

Problem orthant(std::size_t n, double b) {
  V cov(n * n, 0.5);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  return Problem::normal(V(n, -inf), V(n, b), cov);
}

TEST(LogGradient, FarTailsWithinOnePercent) {
  // rows of log_gradient_cases.csv: n, b, d log P / d b_k (P about 1e-100 and 1e-300)
  const struct {
    std::size_t n;
    double b, reference;
  } rows[] = {{10, -15.28125, 2.8340012285015838074},
              {10, -27.09375, 4.9606439184485942151},
              {50, -14.15625, 0.58626130752757550085}};
  Options o;
  o.abs_tol = 0.0;
  o.rel_tol = 1e-2;
  o.max_evaluations = 10'000'000;
  for (const auto& row : rows) {
    const LogGradient g = log_gradient(orthant(row.n, row.b), o);
    EXPECT_NEAR(g.log_probability.log_value, std::log(g.log_probability.value), 1e-9);
    EXPECT_EQ(g.log_probability.status, Status::converged);
    EXPECT_FALSE(g.undefined);
    for (std::size_t i = 0; i < row.n; ++i) {
      EXPECT_NEAR(g.upper[i], row.reference, 1e-2 * row.reference) << row.n << " " << i;
      EXPECT_LE(std::fabs(g.upper[i] - row.reference), 2 * g.upper_error[i]) << row.n << " " << i;
      EXPECT_EQ(g.lower[i], 0.0);
      EXPECT_EQ(g.mean[i], -g.upper[i]);
    }
  }
}

TEST(LogGradient, AgreesWithTheGradientOverP) {
  const V lo{-1.0, -inf, -0.5, -2.0}, up{0.75, 0.5, 2.0, 1.3}, mu{0.2, -0.1, 0.3, 0.0};
  const V cov{1.0, 0.3, -0.2, 0.1, 0.3, 1.5, 0.4, 0.2, -0.2, 0.4, 1.2, 0.3, 0.1, 0.2, 0.3, 0.8};
  Options o;
  o.abs_tol = 1e-4;
  V diagonal(16, 0.0);
  for (int i = 0; i < 4; ++i) diagonal[i * 5] = cov[i * 5];
  // The tilted estimator (normal), the closed form (independent), gradient() / P (t).
  for (const Problem& p : {Problem::normal(lo, up, cov, mu), Problem::normal(lo, up, diagonal, mu),
                           Problem::student_t(lo, up, cov, 6.5, mu)}) {
    const LogGradient l = log_gradient(p, o);
    Options tight;
    tight.abs_tol = 1e-7;
    const Gradient g = gradient(p, tight);
    const double P = g.probability.value;
    const double nu = p.degrees_of_freedom();
    ASSERT_FALSE(l.undefined);
    for (std::size_t i = 0; i < lo.size(); ++i) {
      EXPECT_NEAR(l.upper[i], g.upper[i] / P, l.upper_error[i] + 1e-5) << i << " nu " << nu;
      EXPECT_NEAR(l.lower[i], g.lower[i] / P, l.lower_error[i] + 1e-5) << i << " nu " << nu;
      EXPECT_NEAR(l.mean[i], g.mean[i] / P, l.mean_error[i] + 1e-5) << i << " nu " << nu;
      for (std::size_t j = 0; j < lo.size(); ++j)
        EXPECT_NEAR(l.cov[i * 4 + j], g.cov[i * 4 + j] / P, l.cov_error[i * 4 + j] + 1e-5)
            << i << " " << j << " nu " << nu;
    }
    EXPECT_EQ(l.lower[1], 0.0);
  }
}

TEST(LogGradient, IndependentVariablesEmptyRectanglesAndC) {
  // Independent: d log P / d b_i = phi(z_i) / (s_i (Phi(z_i) - Phi(y_i))), here at b = -80,
  // s = 2, where phi(z)/Phi(z) = -z - 1/z + 2/z^3 + O(z^-5); P underflows.
  const LogGradient g = log_gradient(Problem::normal(V{-inf, -1}, V{-80, 1}, V{4, 0, 0, 1}));
  EXPECT_TRUE(g.log_probability.underflow);
  const double z = -40.0;
  EXPECT_NEAR(g.upper[0], (-z - 1 / z + 2 / (z * z * z)) / 2, 1e-5);
  EXPECT_TRUE(std::isfinite(g.log_probability.log_value));
  EXPECT_NEAR(g.upper[1], -g.lower[1], 1e-15);
  const LogGradient e = log_gradient(Problem::normal(V{0.2, -1}, V{0.2, 1}, {}));
  EXPECT_TRUE(e.undefined);
  EXPECT_TRUE(std::isnan(e.upper[0]));
  EXPECT_EQ(e.upper[1], 0.0);

  const Problem p = orthant(5, -6.0);
  Options o;
  o.abs_tol = 1e-3;
  const LogGradient cpp = log_gradient(p, o);
  tvl_options co = tvl_default_options();
  co.abs_tol = 1e-3;
  V gu(5), eu(5), gc(25);
  tvl_log_gradient out{nullptr, gu.data(), nullptr,   nullptr, eu.data(),
                       nullptr, -1,        gc.data(), nullptr};
  tvl_log_result r;
  ASSERT_EQ(tvl_mvn_log_gradient(5, V(5, -inf).data(), V(5, -6.0).data(),
                                 std::vector<double>(p.cov().begin(), p.cov().end()).data(),
                                 nullptr, &co, &r, &out),
            TVL_OK)
      << tvl_last_error();
  EXPECT_EQ(gu, cpp.upper);
  EXPECT_EQ(eu, cpp.upper_error);
  EXPECT_EQ(gc, cpp.cov);
  EXPECT_EQ(r.log_value, cpp.log_probability.log_value);
  EXPECT_EQ(out.undefined, 0);
  // The same bits on any number of threads (the randomizations are shared among them).
  for (unsigned threads : {2u, 5u}) {
    o.threads = threads;
    const LogGradient t = log_gradient(p, o);
    EXPECT_EQ(t.upper, cpp.upper) << threads;
    EXPECT_EQ(t.upper_error, cpp.upper_error) << threads;
    EXPECT_EQ(t.cov, cpp.cov) << threads;
  }
}

}  // namespace
}  // namespace tavolimbra
