// log Phi and log(Phi(b) - Phi(a)) against mpmath (tests/reference/tilting_log_normal.py),
// the quantile from a log-probability and the truncated-normal quantile by their inverse
// relation, and the truncated moments against closed forms and across their two branches.
#include "tilting/log_normal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/reference.hpp"

namespace tavolimbra::tilting {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(LogNormal, MatchesHighPrecisionTable) {
  const auto table = testing::read_reference("tilting_log_normal.csv");
  ASSERT_GE(table.rows.size(), 40u);
  double worst = 0.0;
  int worst_row = -1;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    const double got = row[0] == 0 ? log_normal_cdf(row[2]) : log_normal_interval(row[1], row[2]);
    const double ref = row[3];
    const double err = ref == 0.0 ? std::fabs(got) : std::fabs(got - ref) / std::fabs(ref);
    if (err > worst) {
      worst = err;
      worst_row = static_cast<int>(r);
    }
  }
  // Relative accuracy of the logarithm itself, also where it is -1e-15 or -5e5.
  EXPECT_LE(worst, 5e-14) << "worst row " << worst_row;
}

TEST(LogNormal, SpecialArguments) {
  EXPECT_EQ(log_normal_cdf(-inf), -inf);
  EXPECT_EQ(log_normal_cdf(inf), 0.0);
  EXPECT_TRUE(std::isnan(log_normal_cdf(std::nan(""))));
  EXPECT_EQ(log_normal_interval(1.0, 1.0), -inf);
  EXPECT_EQ(log_normal_interval(2.0, 1.0), -inf);
  EXPECT_EQ(log_normal_interval(-inf, inf), 0.0);
  EXPECT_EQ(normal_quantile_from_log(0.0), inf);
  EXPECT_EQ(normal_quantile_from_log(-inf), -inf);
}

TEST(LogNormal, QuantileInvertsLogCdf) {
  for (double lp :
       {-1e-12, -0.1, -0.6931471805599453, -3.0, -50.0, -690.0, -700.0, -745.0, -2000.0, -1e5}) {
    const double x = normal_quantile_from_log(lp);
    EXPECT_NEAR(log_normal_cdf(x), lp, 1e-12 * std::fabs(lp) + 1e-15) << lp;
  }
}

// The u-quantile x of the truncated normal on [a, b] has mass(a, x) = u mass(a, b), up to
// the resolution of x itself: a few units in its last place times the truncated density.
TEST(LogNormal, TruncatedQuantileInvertsItsDistribution) {
  const double intervals[][2] = {{-inf, inf}, {-inf, -30}, {-45, -40},    {40, 45},
                                 {38, inf},   {-2, 3},     {-1e-3, 1e-3}, {-40, -39.999},
                                 {5, 5.25},   {-0.5, inf}, {-inf, 200}};
  for (const auto& iv : intervals) {
    for (double u : {1e-12, 0.01, 0.3, 0.5, 0.77, 0.999, 1 - 1e-9}) {
      double lm = 0.0;
      const double x = truncated_normal_quantile(iv[0], iv[1], u, &lm);
      ASSERT_GE(x, iv[0]);
      ASSERT_LE(x, iv[1]);
      EXPECT_NEAR(lm, log_normal_interval(iv[0], iv[1]), 1e-14 * (1 + std::fabs(lm)));
      // compare on the smaller side of the split so that neither side cancels
      const double below = std::exp(log_normal_interval(iv[0], x) - lm);
      const double above = std::exp(log_normal_interval(x, iv[1]) - lm);
      const double density = std::exp(log_normal_density(x) - lm);
      const double tol = 1e-10 * std::min(u, 1 - u) + 8 * density * (std::fabs(x) + 1) * 0x1p-52;
      if (u <= 0.5)
        EXPECT_NEAR(below, u, tol) << iv[0] << " " << iv[1] << " " << u;
      else
        EXPECT_NEAR(above, 1 - u, tol) << iv[0] << " " << iv[1] << " " << u;
    }
  }
}

TEST(LogNormal, TruncatedMomentsClosedForms) {
  // Symmetric [-c, c]: mean 0, variance 1 - 2 c phi(c) / (2 Phi(c) - 1).
  for (double c : {0.01, 0.5, 1.0, 3.0, 10.0}) {
    const auto m = truncated_normal_moments(-c, c, log_normal_interval(-c, c));
    const double phi = std::exp(-0.5 * c * c) / std::sqrt(2 * M_PI);
    const double var = 1 - 2 * c * phi / std::erf(c / std::sqrt(2.0));
    EXPECT_NEAR(m.mean, 0.0, 1e-14);
    EXPECT_NEAR(m.one_minus_variance, 1 - var, 1e-12) << c;
  }
  // Half line [0, inf): mean sqrt(2/pi), variance 1 - 2/pi.
  const auto h = truncated_normal_moments(0, inf, log_normal_interval(0, inf));
  EXPECT_NEAR(h.mean, std::sqrt(2 / M_PI), 1e-15);
  EXPECT_NEAR(h.one_minus_variance, 2 / M_PI, 1e-15);
  // Far tail (-inf, b]: mean -> b + 1/b, variance -> 1/b^2, no overflow at b = -1000.
  const auto t = truncated_normal_moments(-inf, -1000, log_normal_cdf(-1000));
  EXPECT_NEAR(t.mean, -1000 - 1e-3, 1e-8);
  EXPECT_NEAR(t.one_minus_variance, 1.0, 1e-5);
}

TEST(LogNormal, NarrowAndWideBranchesMeet) {
  // The narrow-interval quadrature takes over at w (|m| + 1) = 1; just on either side of the
  // switch the mass and the moments must agree.
  for (double m : {-30.0, -3.0, 0.0, 2.0}) {
    const double w = 1.0 / (std::fabs(m) + 1.0);
    const double in = w * (1 - 1e-9), out = w * (1 + 1e-9);
    const double l_in = log_normal_interval(m - in / 2, m + in / 2);
    const double l_out = log_normal_interval(m - out / 2, m + out / 2);
    EXPECT_NEAR(l_in, l_out, 1e-8) << m;
    const auto a = truncated_normal_moments(m - in / 2, m + in / 2, l_in);
    const auto b = truncated_normal_moments(m - out / 2, m + out / 2, l_out);
    EXPECT_NEAR(a.mean, b.mean, 1e-7 * (1 + std::fabs(m))) << m;
    EXPECT_NEAR(a.one_minus_variance, b.one_minus_variance, 1e-6) << m;
  }
}

}  // namespace
}  // namespace tavolimbra::tilting
