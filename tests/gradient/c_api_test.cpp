// The C interface of the gradient: the same numbers as the C++ interface, NULL for the parts
// a caller does not want, the undefined flag, bad arguments as return codes.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "tavolimbra/probability.h"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace {

using V = std::vector<double>;

// Both interfaces run with default options, and the comparisons are exact rather than within a
// tolerance, so the C call has to do the same computation as the C++ one and copy its numbers out
// unchanged.
TEST(GradientCApi, SameAsTheCppInterface) {
  const double lo[3] = {-1, -inf, -0.5}, up[3] = {0.75, 0.5, 2.0}, mu[3] = {0.2, -0.1, 0.3};
  const V cov{1.5, 0.4, -0.3, 0.4, 1.0, 0.5, -0.3, 0.5, 2.0};
  for (double nu : {inf, 5.0}) {
    const Gradient g =
        gradient(Problem::student_t(V(lo, lo + 3), V(up, up + 3), cov, nu, V(mu, mu + 3)));
    V gl(3), gu(3), gm(3), gc(9), el(3), eu(3), em(3), ec(9);
    // The fields go by position: four value arrays, four error arrays in the same order, then the
    // flag. It starts at -1, which is neither answer, so reading 0 afterwards proves the call
    // wrote it.
    tvl_gradient out{gl.data(), gu.data(), gm.data(), gc.data(), el.data(),
                     eu.data(), em.data(), ec.data(), -1};
    tvl_result res;
    const tvl_options o = tvl_default_options();
    // With infinite degrees of freedom the t distribution is the normal one, so this round also
    // holds student_t at nu = inf to the results of the normal C function.
    const int rc = std::isinf(nu) ? tvl_mvn_gradient(3, lo, up, cov.data(), mu, &o, &res, &out)
                                  : tvl_mvt_gradient(3, nu, lo, up, cov.data(), mu, &o, &res, &out);
    ASSERT_EQ(rc, TVL_OK) << tvl_last_error();
    EXPECT_EQ(res.value, g.probability.value);
    EXPECT_EQ(res.evaluations, g.probability.evaluations);
    EXPECT_EQ(gl, g.lower);
    EXPECT_EQ(gu, g.upper);
    EXPECT_EQ(gm, g.mean);
    EXPECT_EQ(gc, g.cov);
    EXPECT_EQ(eu, g.upper_error);
    EXPECT_EQ(ec, g.cov_error);
    EXPECT_EQ(out.undefined, 0);
  }
}

TEST(GradientCApi, WithoutMatrixArraysOnlyTheLimitsAreComputed) {
  // five variables, so that the matrix part's conditional problems need integration
  const double lo[5] = {-1, -inf, -0.5, 0, -inf}, up[5] = {0.75, 0.5, 2.0, inf, 1};
  V cov(25, 0.3);
  // In a 5 by 5 row-major matrix the diagonal index is i * 5 + i, hence i * 6: entries 0, 6, 12,
  // 18, 24.
  for (int i = 0; i < 5; ++i) cov[i * 6] = 1.0;
  // One correlation apart: no one-factor matrix, which the automatic method would integrate
  // over its factor instead of the lattice driver's one pass.
  cov[1] = cov[5] = 0.2;
  const Gradient full = gradient(Problem::normal(V(lo, lo + 5), V(up, up + 5), cov));
  const Gradient part = gradient(Problem::normal(V(lo, lo + 5), V(up, up + 5), cov), Options{},
                                 GradientParts::limits_and_mean);
  EXPECT_EQ(part.lower, full.lower);
  EXPECT_EQ(part.upper, full.upper);
  EXPECT_EQ(part.mean, full.mean);
  // A part that was not asked for comes back as an empty vector, not as zeros, so callers must not
  // index it.
  EXPECT_TRUE(part.cov.empty());
  EXPECT_TRUE(part.cov_error.empty());
  // One pass: the limits come from the same points as the matrix part.
  EXPECT_EQ(part.probability.evaluations, full.probability.evaluations);
  // Conditional problems: the matrix part's are left out.
  const Problem problem = Problem::normal(V(lo, lo + 5), V(up, up + 5), cov);
  // A limit's derivative fixes one of the five variables and leaves four; an off-diagonal matrix
  // entry fixes two and leaves three. Those three-variable problems cost evaluations of their own,
  // which makes the strict inequality hold.
  EXPECT_LT(
      gradient(problem, Options{}, GradientParts::limits_and_mean, GradientMethod::conditional)
          .probability.evaluations,
      gradient(problem, Options{}, GradientParts::all, GradientMethod::conditional)
          .probability.evaluations);
  V gm(5);
  tvl_gradient out{nullptr, nullptr, gm.data(), nullptr, nullptr, nullptr, nullptr, nullptr, 0};
  tvl_result res;
  // The null mean and null options have to act like the omitted mean and default Options of the
  // C++ calls above, or the exact comparisons below would fail.
  ASSERT_EQ(tvl_mvn_gradient(5, lo, up, cov.data(), nullptr, nullptr, &res, &out), TVL_OK);
  EXPECT_EQ(gm, full.mean);
  EXPECT_EQ(res.evaluations, part.probability.evaluations);
}

TEST(GradientCApi, GradientMethodIsPassedThrough) {
  const double lo[4] = {-1, -inf, -0.5, 0}, up[4] = {0.75, 0.5, 2.0, inf};
  V cov(16, 0.25);
  for (int i = 0; i < 4; ++i) cov[i * 5] = 1.0;
  const Problem problem = Problem::normal(V(lo, lo + 4), V(up, up + 4), cov);
  for (auto [code, method] : {std::pair{TVL_GRADIENT_ONE_PASS, GradientMethod::one_pass},
                              std::pair{TVL_GRADIENT_CONDITIONAL, GradientMethod::conditional}}) {
    const Gradient g = gradient(problem, Options{}, GradientParts::all, method);
    V gu(4), gc(16);
    // One array from the limits and one from the matrix part, so the C++ side has to compute
    // GradientParts::all to match.
    tvl_gradient out{nullptr, gu.data(), nullptr, gc.data(), nullptr, nullptr, nullptr, nullptr, 0};
    tvl_result res;
    ASSERT_EQ(tvl_mvn_gradient_with(4, lo, up, cov.data(), nullptr, nullptr, code, &res, &out),
              TVL_OK)
        << tvl_last_error();
    EXPECT_EQ(gu, g.upper);
    EXPECT_EQ(gc, g.cov);
    EXPECT_EQ(res.value, g.probability.value);
    if (code == TVL_GRADIENT_ONE_PASS) {
      EXPECT_EQ(res.method, TVL_METHOD_LATTICE);
    }
  }
  V gu(4);
  // The output array is valid, which leaves the method code 7 as the argument to reject.
  tvl_gradient out{nullptr, gu.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
  EXPECT_EQ(tvl_mvn_gradient_with(4, lo, up, cov.data(), nullptr, nullptr, 7, nullptr, &out),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(),
               "gradient_method must be TVL_GRADIENT_AUTOMATIC, TVL_GRADIENT_ONE_PASS or "
               "TVL_GRADIENT_CONDITIONAL (got 7)");
}

TEST(GradientCApi, NullPartsAndFlagsAndErrors) {
  // With X_2 = X_1, P is Phi(min(b_1, b_2)). At b_1 = b_2 = 0.5, raising one limit changes nothing
  // while lowering it reduces P at rate phi(0.5), about 0.352, so the two one-sided derivatives
  // differ.
  const double lo[2] = {-inf, -inf}, up[2] = {0.5, 0.5}, singular[4] = {1, 1, 1, 1};
  double gu[2] = {0, 0};
  tvl_gradient out{nullptr, gu, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
  // A missing derivative is not an error: the call returns TVL_OK and reports it through the flag
  // and NaN entries.
  ASSERT_EQ(tvl_mvn_gradient(2, lo, up, singular, nullptr, nullptr, nullptr, &out), TVL_OK)
      << tvl_last_error();
  EXPECT_EQ(out.undefined, 1);
  EXPECT_TRUE(std::isnan(gu[0]));
  EXPECT_EQ(tvl_mvn_gradient(2, lo, up, singular, nullptr, nullptr, nullptr, nullptr),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "gradient is NULL");
  // Unit variances with covariance 2 give determinant 1 - 4 = -3, so this is no covariance matrix.
  const double bad[4] = {1, 2, 2, 1};
  // Replaces the NaN left by the first call, which would compare unequal even if untouched.
  gu[0] = 7;
  EXPECT_EQ(tvl_mvn_gradient(2, lo, up, bad, nullptr, nullptr, nullptr, &out),
            TVL_INVALID_ARGUMENT);
  EXPECT_EQ(gu[0], 7);  // outputs left as they were
  EXPECT_EQ(tvl_mvt_gradient(2, -1.0, lo, up, nullptr, nullptr, nullptr, nullptr, &out),
            TVL_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace tavolimbra
