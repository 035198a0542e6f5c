// The bivariate rectangles of the C++ interface: the finite series' results within their
// bound, real degrees of freedom through the chi-scale quadrature against mpmath
// (tests/reference/core_bivariate_t_real.py), empty rectangles, and refused arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::InvalidArgument;
using tavolimbra::Method;
using tavolimbra::Result;
using L = std::array<double, 2>;

TEST(Bivariate, RealDegreesOfFreedomMatchMpmathWithinTheirErrorBound) {
  const auto table = tavolimbra::testing::read_reference("core_bivariate_t_real.csv");
  const int nu = table.column("nu"), a = table.column("a"), b = table.column("b");
  const int c = table.column("c"), d = table.column("d"), rho = table.column("rho");
  const int p = table.column("p");
  double worst = -1;
  std::string worst_row;
  std::size_t covered = 0;
  for (const auto& row : table.rows) {
    const L lower{row[a], row[c]}, upper{row[b], row[d]};
    const Result r = tavolimbra::bivariate_t(lower, upper, row[rho], row[nu]);
    const double error = std::fabs(r.value - row[p]);
    covered += error <= r.error;
    if (error > r.error)
      std::printf("not covered: nu %g [%g, %g] x [%g, %g] rho %g: %.17g vs %.17g (error %.3g)\n",
                  row[nu], row[a], row[b], row[c], row[d], row[rho], r.value, row[p], r.error);
    EXPECT_EQ(r.method, Method::direct);
    EXPECT_LE(r.error, 1e-14);
    if (error > worst) {
      char text[200];
      std::snprintf(text, sizeof text, "nu %g [%g, %g] x [%g, %g] rho %g: %.17g vs %.17g", row[nu],
                    row[a], row[b], row[c], row[d], row[rho], r.value, row[p]);
      worst = error;
      worst_row = text;
    }
  }
  ASSERT_EQ(table.rows.size(), 120u);
  std::printf("worst absolute error %.3g: %s\n", worst, worst_row.c_str());
  // Budget 2e-15 absolute; the reported bound covers the true error on every row.
  EXPECT_LE(worst, 2e-15) << "worst row: " << worst_row;
  EXPECT_EQ(covered, table.rows.size()) << "worst row: " << worst_row;
}

TEST(Bivariate, RealNuIsContinuousWithTheSeries) {
  // Just off an integer, the quadrature meets the finite series.
  const L lower{-1, -inf}, upper{1.5, 0.5};
  for (double nu : {1.0, 3.0, 12.0}) {
    const Result series = tavolimbra::bivariate_t(lower, upper, 0.6, nu);
    const Result above = tavolimbra::bivariate_t(lower, upper, 0.6, nu + 1e-9);
    EXPECT_NEAR(series.value, above.value, 1e-9) << nu;
  }
  // Far beyond 1e6 degrees of freedom t is the normal.
  EXPECT_NEAR(tavolimbra::bivariate_t(lower, upper, 0.6, 1e12).value,
              tavolimbra::bivariate_normal(lower, upper, 0.6).value, 1e-12);
}

TEST(Bivariate, EmptyRectanglesAndRefusedArguments) {
  for (const auto& [lower, upper] :
       {std::pair<L, L>{{1, 0}, {-1, 1}}, {{0, 2}, {1, 2}}, {{inf, 0}, {inf, 1}}}) {
    for (const Result& r : {tavolimbra::bivariate_normal(lower, upper, 0.5),
                            tavolimbra::bivariate_t(lower, upper, 0.5, 3),
                            tavolimbra::bivariate_t(lower, upper, 0.5, 2.5)}) {
      EXPECT_EQ(r.value, 0.0);
      EXPECT_EQ(r.error, 0.0);
    }
  }
  const double nan = std::nan("");
  const L ok{0, 0}, bad{0, nan};
  auto message = [](auto call) {
    try {
      call();
    } catch (const InvalidArgument& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { tavolimbra::bivariate_normal(bad, ok, 0); }), "lower[1] is NaN");
  EXPECT_EQ(message([&] { tavolimbra::bivariate_t(ok, bad, 0, 2); }), "upper[1] is NaN");
  EXPECT_EQ(message([&] { tavolimbra::bivariate_normal(ok, ok, -1.5); }),
            "rho must be in [-1, 1] (got -1.5)");
  EXPECT_EQ(message([&] { tavolimbra::bivariate_t(ok, ok, 0, 0); }), "nu must be positive (got 0)");
  // Perfect correlation is a valid argument.
  EXPECT_NEAR(tavolimbra::bivariate_normal(L{-inf, -inf}, L{0, 0}, 1).value, 0.5, 1e-15);
  EXPECT_NEAR(tavolimbra::bivariate_t(L{-inf, -inf}, L{0, 0}, -1, 2.5).value, 0.0, 1e-15);
}

}  // namespace

namespace {

// Both variables outside their ranges: the corners against 1 - P(X1 in I1) - P(X2 in I2) +
// P(rectangle) (an independent composition, which loses only absolute digits), the product
// of the marginal outsides at rho = 0, and the convention for empty intervals (the whole
// line is outside), which the tool's reversed limits reach.
TEST(Bivariate, OutsideProbabilityIsTheFourCornersAndFollowsTheEmptyIntervalConvention) {
  struct Case {
    L lower, upper;
    double rho, nu;
  };
  const Case cases[] = {{{-1, -1}, {1, 1}, 0.5, inf},       {{-1, -2}, {0.5, 3}, -0.7, inf},
                        {{-1, -1}, {1, 1}, 0.5, 4},         {{-0.2, -2}, {0.5, 3}, 0.9, 2.5},
                        {{-inf, -1}, {0.3, inf}, 0.4, inf}, {{-2, -inf}, {inf, 1}, -0.4, 7}};
  for (const Case& c : cases) {
    auto rect = [&](L l, L u) {
      return c.nu == inf ? tavolimbra::bivariate_normal(l, u, c.rho).value
                         : tavolimbra::bivariate_t(l, u, c.rho, c.nu).value;
    };
    const double in1 = rect({c.lower[0], -inf}, {c.upper[0], inf});
    const double in2 = rect({-inf, c.lower[1]}, {inf, c.upper[1]});
    const double want = 1 - in1 - in2 + rect(c.lower, c.upper);
    const Result r = c.nu == inf ? tavolimbra::bivariate_normal_outside(c.lower, c.upper, c.rho)
                                 : tavolimbra::bivariate_t_outside(c.lower, c.upper, c.rho, c.nu);
    EXPECT_NEAR(r.value, want, 1e-14) << c.lower[0] << " " << c.rho << " " << c.nu;
    EXPECT_LE(r.error, 1e-13);
  }
  // rho = 0: the product of the two outsides, 2 Phi(-1) each.
  const double two_tails = 2 * tavolimbra::normal_cdf(-1);
  EXPECT_NEAR(tavolimbra::bivariate_normal_outside(L{-1, -1}, L{1, 1}, 0).value,
              two_tails * two_tails, 1e-15);
  // Reversed limits: an empty interval leaves its variable's whole line outside.
  EXPECT_EQ(tavolimbra::bivariate_normal_outside(L{1, 1}, L{-1, -1}, 0.5).value, 1.0);
  EXPECT_EQ(tavolimbra::bivariate_t_outside(L{1, 1}, L{-1, -1}, 0.5, 3).value, 1.0);
  EXPECT_NEAR(tavolimbra::bivariate_normal_outside(L{1, -1}, L{-1, 1}, 0.5).value, two_tails,
              1e-15);
  EXPECT_NEAR(tavolimbra::bivariate_t_outside(L{-1, 1}, L{1, -1}, -0.3, 4).value,
              2 * tavolimbra::student_t_cdf(-1, 4), 1e-15);
  // A two-variable problem with a covariance and a mean: its standardized pair.
  const double cov[] = {4, 1.2, 1.2, 1};
  const double lower[] = {-1, 0}, upper[] = {3, 2}, mean[] = {1, 1};
  const Result p =
      tavolimbra::bivariate_outside(tavolimbra::Problem::student_t(lower, upper, cov, 5, mean));
  EXPECT_NEAR(p.value, tavolimbra::bivariate_t_outside(L{-1, -1}, L{1, 1}, 0.6, 5).value, 1e-15);
  // A constant inside its interval leaves nothing outside; outside it, the other's outside.
  const double singular[] = {1, 0, 0, 0};
  const double inside_mean[] = {0, 0.5}, outside_mean[] = {0, 2};
  const double l2[] = {-1, 0}, u2[] = {1, 1};
  EXPECT_EQ(
      tavolimbra::bivariate_outside(tavolimbra::Problem::normal(l2, u2, singular, inside_mean))
          .value,
      0.0);
  EXPECT_NEAR(
      tavolimbra::bivariate_outside(tavolimbra::Problem::normal(l2, u2, singular, outside_mean))
          .value,
      two_tails, 1e-15);
  EXPECT_THROW(tavolimbra::bivariate_t_outside(L{0, 0}, L{1, 1}, 0.5, 0), InvalidArgument);
}

}  // namespace

namespace {

// Far in the tails the direct answers keep a relative accuracy (tests/reference/
// core_bivariate_tails.py): the normal rectangle below 1e-6 from the conditional integral, the
// t quadrant from the chi-scale mixture whose small scales carry the tail; the reported error
// covers the true one. Below the doubles (the references under 1e-300) the answer is 0 or
// comparably small.
TEST(Bivariate, TailsKeepTheirRelativeAccuracyAndTheReportedErrorCoversIt) {
  const auto table = tavolimbra::testing::read_reference("core_bivariate_tails.csv");
  const int nu = table.column("nu"), a = table.column("a"), b = table.column("b");
  const int c = table.column("c"), d = table.column("d"), rho = table.column("rho");
  const int p = table.column("p");
  ASSERT_EQ(table.rows.size(), 21u);
  double worst = 0;
  for (const auto& row : table.rows) {
    const L lower{row[a], row[c]}, upper{row[b], row[d]};
    const Result r = row[nu] == 0 ? tavolimbra::bivariate_normal(lower, upper, row[rho])
                                  : tavolimbra::bivariate_t(lower, upper, row[rho], row[nu]);
    const std::string what = "nu " + std::to_string(row[nu]) + " upper " + std::to_string(row[b]) +
                             ", " + std::to_string(row[d]) + " rho " + std::to_string(row[rho]);
    if (row[p] < 1e-300) {
      EXPECT_LT(r.value, 1e-290) << what;
      continue;
    }
    const double relative = std::fabs(r.value - row[p]) / row[p];
    worst = std::max(worst, relative);
    EXPECT_LE(relative, 1e-9) << what << ": " << r.value << " vs " << row[p];
    EXPECT_LE(std::fabs(r.value - row[p]), r.error) << what;
  }
  std::printf("worst relative error in the tails %.3g\n", worst);
  // The t log-probability at (-1e5, -1e5) from the same value: -46.33, not -37.4.
  const double lo[] = {-inf, -inf}, up[] = {-1e5, -1e5}, cov[] = {1, 0.5, 0.5, 1};
  const auto lp = tavolimbra::log_probability(tavolimbra::Problem::student_t(lo, up, cov, 4));
  EXPECT_NEAR(lp.log_value, std::log(7.5950998496002656715e-21), 1e-8);
}

}  // namespace

namespace {

// Degrees of freedom from 1e-20 to 1e-3, where the law of log S spreads over a range of order
// 1/nu and the mixture integrates only the departure from its s -> 0 limit: a quadrant and the
// strip beside it add up to the univariate t distribution function (an independent routine),
// within their errors, at a cost that does not grow as nu shrinks.
TEST(Bivariate, TinyDegreesOfFreedomAddUpToTheMarginalAtBoundedCost) {
  for (const double nu : {1e-20, 1e-10, 1e-5, 3e-4, 0.3}) {
    for (const double rho : {-0.6, 0.4, 0.95}) {
      for (const double h : {-2.0, 0.5, 3.0}) {
        const double k = -0.7;
        const Result quadrant = tavolimbra::bivariate_t(L{-inf, -inf}, L{h, k}, rho, nu);
        const Result strip = tavolimbra::bivariate_t(L{-inf, k}, L{h, inf}, rho, nu);
        const double marginal = tavolimbra::student_t_cdf(h, nu);
        EXPECT_NEAR(quadrant.value + strip.value, marginal, quadrant.error + strip.error + 1e-15)
            << "nu " << nu << " rho " << rho << " h " << h;
        EXPECT_LE(quadrant.error, 1e-14);
      }
    }
  }
}

}  // namespace
