// complement(): exact to rounding where the rectangle factors into univariate intervals
// (references from complement_reference.py, mpmath), 1 - P with P's error elsewhere, a
// relative tolerance met on a small complement, and the C interface.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tavolimbra/probability.h"
#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::Method;
using tavolimbra::Options;
using tavolimbra::Problem;
using tavolimbra::Result;
using tavolimbra::Status;
using V = std::vector<double>;

TEST(Complement, FactoringRectanglesAreExactInTheTails) {
  const struct {
    const char* what;
    Problem problem;
    double expected;
  } cases[] = {
      {"(-inf, 10]", Problem::normal(V{-inf}, V{10}, V{}), 7.6198530241605260704e-24},
      {"N(1, 4) on (-inf, 15]", Problem::normal(V{-inf}, V{15}, V{4}, V{1}),
       1.2798125438858350044e-12},
      {"independent, sds 1, 2, 0.5",
       Problem::normal(V{-9, -inf, -3}, V{8.5, 14, inf}, V{1, 0, 0, 0, 4, 0, 0, 0, 0.25}),
       9.8786746717271498178e-10},
      // Unbounded and constant variables inside their intervals drop out, whatever their
      // correlations with the others.
      {"one of three counts",
       Problem::normal(V{-inf, -inf, 0}, V{inf, 10, 1}, V{1, 0.5, 0, 0.5, 1, 0, 0, 0, 0},
                       V{0, 0, 0.5}),
       7.6198530241605260704e-24},
      {"t, nu 3", Problem::student_t(V{-1000}, V{50}, V{}, 3), 8.8096786744572753743e-6},
  };
  for (const auto& c : cases) {
    const Result r = tavolimbra::complement(c.problem);
    EXPECT_NEAR(r.value, c.expected, 1e-14 * c.expected) << c.what;
    EXPECT_LE(std::fabs(r.value - c.expected), r.error) << c.what;
    EXPECT_LE(r.error, 1e-13 * c.expected) << c.what;
    EXPECT_EQ(r.status, Status::converged) << c.what;
    EXPECT_EQ(r.method, Method::direct) << c.what;
    EXPECT_EQ(r.evaluations, 0) << c.what;
  }
  // An empty rectangle, or a constant outside its interval, is left surely.
  EXPECT_EQ(tavolimbra::complement(Problem::normal(V{0, 1}, V{1, 0}, V{})).value, 1.0);
  EXPECT_EQ(tavolimbra::complement(Problem::normal(V{1, -1}, V{2, 1}, V{0, 0, 0, 1})).value, 1.0);
}

TEST(Complement, CorrelatedRectanglesAreOneMinusP) {
  const Problem p = Problem::normal(V{-1, -2, -inf, -0.5}, V{1, inf, 1.5, 2},
                                    V{1, .5, .3, .2, .5, 1, .4, .1, .3, .4, 1, .5, .2, .1, .5, 1});
  Options o;
  o.abs_tol = 1e-5;
  const Result direct = tavolimbra::probability(p, o);
  const Result c = tavolimbra::complement(p, o);
  EXPECT_EQ(c.value, 1 - direct.value);
  EXPECT_EQ(c.error, direct.error);
  EXPECT_EQ(c.status, direct.status);
  EXPECT_EQ(c.method, direct.method);

  // A relative tolerance on a complement near 1e-4: met (its error within rel_tol of the
  // value), and the value between the largest single tail and their sum (the union bound).
  V cov(16, 0.5);
  for (int i = 0; i < 4; ++i) cov[i * 4 + i] = 1;
  const Problem near_one = Problem::normal(V(4, -inf), V(4, 4.0), cov);
  Options relative;
  relative.abs_tol = 0;
  relative.rel_tol = 1e-2;
  const Result r = tavolimbra::complement(near_one, relative);
  const double tail = tavolimbra::normal_sf(4.0);
  EXPECT_EQ(r.status, Status::converged);
  EXPECT_LE(r.error, 1e-2 * r.value);
  EXPECT_GE(r.value, tail);
  EXPECT_LE(r.value, 4 * tail);
  EXPECT_THROW(tavolimbra::complement(near_one,
                                      [] {
                                        Options bad;
                                        bad.rel_tol = -1;
                                        return bad;
                                      }()),
               tavolimbra::InvalidArgument);
}

TEST(Complement, CInterface) {
  const double lower[1] = {-inf}, upper[1] = {10};
  tvl_result r;
  ASSERT_EQ(tvl_mvn_complement(1, lower, upper, nullptr, nullptr, nullptr, &r), TVL_OK);
  EXPECT_NEAR(r.value, 7.6198530241605260704e-24, 1e-37);
  EXPECT_EQ(r.method, TVL_METHOD_DIRECT);
  const double t_lower[1] = {-1000}, t_upper[1] = {50};
  ASSERT_EQ(tvl_mvt_complement(1, 3, t_lower, t_upper, nullptr, nullptr, nullptr, &r), TVL_OK);
  EXPECT_NEAR(r.value, 8.8096786744572753743e-6, 1e-19);
  EXPECT_EQ(tvl_mvn_complement(1, nullptr, upper, nullptr, nullptr, nullptr, &r),
            TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error_argument(), "lower");
}

}  // namespace
