// log_probability through the C++ and C interfaces: exact answers for one and independent
// variables down to 1e-280, underflow below the doubles, empty rectangles, the tolerance met
// on the log scale, Student t through the probability estimate, and bad arguments.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "support/fixtures.hpp"
#include "support/reference.hpp"
#include "tavolimbra/probability.h"
#include "tavolimbra/tavolimbra.hpp"
#include "tilting/log_normal.hpp"

namespace tavolimbra {
namespace {

using tavolimbra::testing::equicorrelated;

using V = std::vector<double>;

TEST(LogProbability, IndependentAndOneVariableAreExact) {
  // Phi(b)^n with a mean and variances: (b - mu)/s = -11.0625 for every variable gives
  // 1.4e-280 at n = 10.
  const std::size_t n = 10;
  V cov(n * n, 0.0), lo(n, -inf), up(n), mu(n);
  for (std::size_t i = 0; i < n; ++i) {
    cov[i * n + i] = 0.25 * (i + 1) * (i + 1);
    mu[i] = 0.5 * i;
    up[i] = mu[i] - 11.0625 * 0.5 * (i + 1);
  }
  const double exact = n * tilting::log_normal_cdf(-11.0625);
  const LogResult r = log_probability(Problem::normal(lo, up, cov, mu));
  EXPECT_NEAR(r.log_value, exact, 1e-13 * std::fabs(exact));
  EXPECT_LT(r.value, 1e-279);
  EXPECT_GT(r.value, 1e-281);
  EXPECT_GT(r.value, 0.0);
  EXPECT_FALSE(r.underflow);
  EXPECT_EQ(r.method, Method::direct);

  const LogResult one = log_probability(Problem::normal(V{-40.5}, V{-40.0}, {}));
  EXPECT_NEAR(one.log_value, tilting::log_normal_interval(-40.5, -40.0), 1e-13 * 805);
  EXPECT_TRUE(one.underflow);  // about 1e-350
  EXPECT_EQ(one.value, 0.0);
}

TEST(LogProbability, UnderflowKeepsAFiniteLog) {
  // Equicorrelated rho = 1/2, 20 variables below -21: log P near -770 (mpmath table).
  const auto table = testing::read_reference("tilting_orthants.csv");
  const auto& row = table.rows.back();
  ASSERT_EQ(row[1], 20);
  const std::size_t n = 20;
  V cov(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      cov[i * n + j] = i == j ? 1.0 : row[3 + n + i] * row[3 + n + j];
  Options o;
  o.rel_tol = 1e-2;
  const LogResult r =
      log_probability(Problem::normal(V(n, -inf), V(row.begin() + 3, row.begin() + 23), cov), o);
  EXPECT_TRUE(r.underflow);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_TRUE(std::isfinite(r.log_value));
  EXPECT_LT(r.log_value, std::log(DBL_MIN));
  EXPECT_LE(r.log_error, 1e-2);
  EXPECT_NEAR(r.log_value, row[2], 1e-2);
  EXPECT_EQ(r.status, Status::converged);
  EXPECT_EQ(r.method, Method::lattice);
}

TEST(LogProbability, ToleranceIsMetOnTheLogScale) {
  // rho = 1/2 orthants at 0: P = 1/(n + 1); the reported error meets the tolerance and so
  // does the true one (that the reported error covers the true one on at least 99% of
  // cases is the estimator tests' concern).
  for (std::size_t n : {3u, 6u, 12u}) {
    for (double tol : {1e-2, n < 12 ? 1e-4 : 1e-3}) {
      Options o;
      o.abs_tol = tol;
      const LogResult r =
          log_probability(Problem::normal(V(n, -inf), V(n, 0.0), equicorrelated(n, 0.5)), o);
      EXPECT_EQ(r.status, Status::converged) << n << " " << tol;
      EXPECT_LE(r.log_error, tol);
      EXPECT_LE(std::fabs(r.log_value + std::log(n + 1.0)), tol) << n << " " << tol;
      EXPECT_NEAR(r.value, 1.0 / (n + 1), 2 * tol / (n + 1));
    }
  }
  // rel_tol is a relative error of P, the same on the log scale
  Options o;
  o.abs_tol = 0;
  o.rel_tol = 1e-3;
  const LogResult r =
      log_probability(Problem::normal(V(5, -inf), V(5, 0.0), equicorrelated(5, 0.5)), o);
  EXPECT_LE(r.log_error, 1e-3);
  EXPECT_NEAR(r.value * 6, 1.0, 2e-3);
}

TEST(LogProbability, TheInterruptIsPolledWithinTheCallAndStopsIt) {
  // A 30-variable rare orthant: the check is polled in the factorisation, the tilt and after
  // every block of the estimate. A check that says stop at its last call of an uninterrupted
  // run ends the call there; the result afterwards is the same bits.
  const std::size_t n = 30;
  V cov(n * n, 0.5);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  const Problem p = Problem::normal(V(n, -inf), V(n, -1.5), cov);
  Options o;
  o.abs_tol = 1e-2;
  int calls = 0;
  o.interrupt = [&calls] {
    ++calls;
    return false;
  };
  const LogResult full = log_probability(p, o);
  const int polls = calls;
  EXPECT_GT(polls, 12);  // more polls than passes: within the estimate's passes too
  calls = 0;
  o.interrupt = [&calls, polls] { return ++calls >= polls; };
  EXPECT_THROW(log_probability(p, o), Interrupted);
  EXPECT_EQ(calls, polls);
  o.interrupt = nullptr;
  EXPECT_EQ(log_probability(p, o).log_value, full.log_value);
}

TEST(LogProbability, EmptyRectangleHasMinusInfinity) {
  const LogResult r = log_probability(Problem::normal(V{0, 1}, V{1, 1}, equicorrelated(2, 0.3)));
  EXPECT_EQ(r.log_value, -inf);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_FALSE(r.underflow);
}

TEST(LogProbability, StudentTIsTheLogOfTheEstimate) {
  const Problem p =
      Problem::student_t(V{-inf, -inf, -inf}, V{-1, -1.5, -2}, equicorrelated(3, 0.4), 4.0);
  Options o;
  o.rel_tol = 1e-5;
  const LogResult r = log_probability(p, o);
  Options po;
  po.abs_tol = 0;
  po.rel_tol = 1e-5;
  const Result q = probability(p, po);
  EXPECT_EQ(r.log_value, std::log(q.value));
  EXPECT_NEAR(r.log_error, q.error / q.value, 1e-9);
  EXPECT_EQ(r.method, q.method);
}

TEST(LogProbability, SingularMatrixTakesTheEstimate) {
  // X_2 = X_1: P = Phi(min(b_1, b_2)) P(X_3 <= 0) with X_3 independent
  V cov{1, 1, 0, 1, 1, 0, 0, 0, 1};
  Options o;
  o.rel_tol = 1e-6;
  const LogResult r = log_probability(Problem::normal(V{-inf, -inf, -inf}, V{-1, -2, 0}, cov), o);
  EXPECT_NEAR(r.log_value, tilting::log_normal_cdf(-2) + std::log(0.5), 1e-5);
}

TEST(LogProbability, BadOptionsAreRefused) {
  Options o;
  o.abs_tol = -1;
  EXPECT_THROW(log_probability(Problem::normal(V{-inf, -inf}, V{0, 0}, {}), o), InvalidArgument);
  o.abs_tol = 1e-3;
  o.max_evaluations = 95;  // below one pass of 8 points on each of 12 shifts
  const Problem tilted = Problem::normal(V{-inf, -inf}, V{0, 0}, equicorrelated(2, 0.5));
  try {
    log_probability(tilted, o);
    ADD_FAILURE() << "a budget below one pass was taken";
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "max_evaluations must allow one pass of 96 points (got 95)");
  }
  o.max_evaluations = 96;
  EXPECT_EQ(log_probability(tilted, o).evaluations, 96);
}

TEST(LogProbability, SameBitsForAnyThreadCount) {
  const std::size_t n = 8;
  const Problem p = Problem::normal(V(n, -inf), V(n, -3.0), equicorrelated(n, 0.3));
  Options o;
  o.abs_tol = 1e-3;
  const LogResult one = log_probability(p, o);
  o.threads = 4;
  const LogResult four = log_probability(p, o);
  EXPECT_EQ(one.log_value, four.log_value);
  EXPECT_EQ(one.log_error, four.log_error);
  o.seed = 12345;
  const LogResult other = log_probability(p, o);
  EXPECT_NE(one.log_value, other.log_value);
}

TEST(LogProbability, CInterfaceGivesTheSameAnswer) {
  const double lo[3] = {-inf, -inf, -inf}, up[3] = {-2, -2.5, -1};
  const V cov = equicorrelated(3, 0.6);
  tvl_options o = tvl_default_options();
  o.abs_tol = 1e-3;
  tvl_log_result r;
  ASSERT_EQ(tvl_mvn_log(3, lo, up, cov.data(), nullptr, &o, &r), TVL_OK) << tvl_last_error();
  Options co;
  co.abs_tol = 1e-3;
  const LogResult c = log_probability(Problem::normal(V(lo, lo + 3), V(up, up + 3), cov), co);
  EXPECT_EQ(r.log_value, c.log_value);
  EXPECT_EQ(r.log_error, c.log_error);
  EXPECT_EQ(r.method, TVL_METHOD_LATTICE);
  EXPECT_EQ(r.underflow, 0);
  ASSERT_EQ(tvl_mvt_log(3, 3.0, lo, up, cov.data(), nullptr, &o, &r), TVL_OK) << tvl_last_error();
  EXPECT_LT(r.log_value, 0.0);
  EXPECT_EQ(tvl_mvn_log(3, lo, up, cov.data(), nullptr, &o, nullptr), TVL_INVALID_ARGUMENT);
  EXPECT_STREQ(tvl_last_error(), "result is NULL");
  const double bad[9] = {1, 2, 0, 2, 1, 0, 0, 0, 1};
  EXPECT_EQ(tvl_mvn_log(3, lo, up, bad, nullptr, &o, &r), TVL_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace tavolimbra
