// Bivariate Student t lower quadrants, rectangles and outer regions against high-precision
// integrals (tests/reference/bivariate_t_*.py), closed forms and the normal limit.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.h"
#include "worst_row.hpp"

namespace {

using tavolimbra::testing::read_reference;
using tavolimbra::testing::WorstRow;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;

double lower_quadrant(int nu, double h, double k, double rho) { return mvbvtl_(&nu, &h, &k, &rho); }

// Rounding grows with the nu/2 steps of the series: 5e-15 for small nu, 4.5e-14 at nu = 10^4.
double quadrant_budget(int nu) { return 5e-15 + 4e-18 * nu; }

TEST(BivariateT, LowerQuadrantsMatchHighPrecisionIntegrals) {
  const auto table = read_reference("bivariate_t_quadrant.csv");
  ASSERT_GT(table.rows.size(), 500u);
  const int cn = table.column("nu"), ch = table.column("h"), ck = table.column("k"),
            cr = table.column("rho"), cv = table.column("lower");
  WorstRow worst;  // error in units of the row's budget
  for (const auto& row : table.rows) {
    const int nu = static_cast<int>(row[cn]);
    const double got = lower_quadrant(nu, row[ch], row[ck], row[cr]);
    const double error = std::fabs(got - row[cv]);
    worst.add(error / quadrant_budget(nu), [&] {
      return "nu=" + std::to_string(nu) + " h=" + std::to_string(row[ch]) +
             " k=" + std::to_string(row[ck]) + " rho=" + std::to_string(row[cr]) + " error " +
             std::to_string(error);
    });
  }
  EXPECT_LE(worst.error, 1.0) << "worst row (error / budget): " << worst.row;
}

TEST(BivariateT, ClosedFormsAtTheOriginAndAtPerfectCorrelation) {
  // nu = 1 and 2 have elementary distribution functions to compare with.
  auto cauchy = [](double x) { return 0.5 + std::atan(x) / pi; };
  auto two_df = [](double x) { return 0.5 + x / (2 * std::sqrt(x * x + 2)); };
  for (int nu = 1; nu <= 30; ++nu)
    for (double rho : {-0.95, -0.5, 0.0, 0.3, 0.8, 0.999})
      EXPECT_NEAR(lower_quadrant(nu, 0.0, 0.0, rho), 0.25 + std::asin(rho) / (2 * pi), 4e-16)
          << "nu=" << nu << " rho=" << rho;
  for (const auto& hk : {std::array<double, 2>{1.5, -0.5}, {0.75, 0.75}, {-2.0, 3.0}}) {
    const double h = hk[0], k = hk[1];
    EXPECT_NEAR(lower_quadrant(1, h, k, 1.0), cauchy(std::fmin(h, k)), 4e-16);
    EXPECT_NEAR(lower_quadrant(2, h, k, 1.0), two_df(std::fmin(h, k)), 4e-16);
    EXPECT_NEAR(lower_quadrant(1, h, k, -1.0), std::fmax(0.0, cauchy(h) + cauchy(k) - 1), 4e-16);
    EXPECT_NEAR(lower_quadrant(2, h, k, -1.0), std::fmax(0.0, two_df(h) + two_df(k) - 1), 4e-16);
  }
}

TEST(BivariateT, BeyondPerfectCorrelationTakesTheValueOfTheSameSign) {
  for (int nu : {1, 2, 5, 12})
    for (const auto& hk : {std::array<double, 2>{1.5, -0.5}, {0.25, 0.75}}) {
      const double h = hk[0], k = hk[1];
      EXPECT_EQ(lower_quadrant(nu, h, k, 1.25), lower_quadrant(nu, h, k, 1.0)) << nu;
      EXPECT_EQ(lower_quadrant(nu, h, k, -1.0000001), lower_quadrant(nu, h, k, -1.0)) << nu;
    }
}

TEST(BivariateT, InfiniteAndNanLimitsOfAQuadrant) {
  // Limits beyond 1e100 count as infinite: the odd start value's products would overflow,
  // and the tail beyond them is below 3.2e-101.
  for (int nu : {1, 2, 7}) {
    const double half = 0.5;
    const double t_of_half = studnt_(&nu, &half);
    for (double far : {inf, 1e300, 1e160, 1e120}) {
      for (double rho : {0.0, 0.6, -0.97}) {
        SCOPED_TRACE("nu=" + std::to_string(nu) + " far=" + std::to_string(far) +
                     " rho=" + std::to_string(rho));
        EXPECT_EQ(lower_quadrant(nu, -far, 0.5, rho), 0.0);
        EXPECT_EQ(lower_quadrant(nu, 2.0, -far, rho), 0.0);
        EXPECT_NEAR(lower_quadrant(nu, far, 0.5, rho), t_of_half, 4e-16);
        EXPECT_NEAR(lower_quadrant(nu, 0.5, far, rho), t_of_half, 4e-16);
        EXPECT_EQ(lower_quadrant(nu, far, far, rho), 1.0);
        EXPECT_TRUE(std::isnan(lower_quadrant(nu, nan, 0.5, rho)));
        EXPECT_TRUE(std::isnan(lower_quadrant(nu, far, nan, rho)));
      }
    }
    // Just inside the cut the series itself still gives the limits.
    EXPECT_NEAR(lower_quadrant(nu, 1e99, 0.5, 0.3), t_of_half, 1e-15);
    EXPECT_NEAR(lower_quadrant(nu, -1e99, 0.5, 0.3), 0.0, 1e-15);
    EXPECT_TRUE(std::isnan(lower_quadrant(nu, 0.5, 0.5, nan)));
  }
}

TEST(BivariateT, BelowOneDegreeOfFreedomEveryRoutineIsTheNormalOne) {
  const double lower[2] = {-0.75, 0.5};
  const double upper[2] = {1.25, 2.0};
  for (int nu : {0, -1, -40, INT_MIN}) {
    for (double rho : {0.0, 0.4, -0.95, 1.0}) {
      double mh = -upper[0], mk = -upper[1];
      EXPECT_EQ(lower_quadrant(nu, upper[0], upper[1], rho), mvbvu_(&mh, &mk, &rho));
      for (int a = -1; a <= 3; ++a)
        for (int b = -1; b <= 3; ++b) {
          const int kinds[2] = {a, b};
          EXPECT_EQ(mvbvt_(&nu, lower, upper, kinds, &rho), mvbvn_(lower, upper, kinds, &rho))
              << "nu=" << nu << " kinds " << a << "," << b;
        }
    }
  }
}

TEST(BivariateT, RectanglesAndOuterRegionsMatchHighPrecisionIntegrals) {
  // Limits a code leaves unread are NaN in the table; reading one would give NaN. Rows with
  // nu = 0 are normal probabilities.
  const auto table = read_reference("bivariate_t_region.csv");
  ASSERT_GT(table.rows.size(), 400u);
  const int cn = table.column("nu"), c1 = table.column("kind1"), c2 = table.column("kind2"),
            cl1 = table.column("l1"), cl2 = table.column("l2"), cu1 = table.column("u1"),
            cu2 = table.column("u2"), cr = table.column("rho"), crect = table.column("rectangle"),
            couter = table.column("outer");
  constexpr double budget = 2e-15;
  WorstRow worst_rect, worst_outer;
  for (const auto& row : table.rows) {
    const int nu = static_cast<int>(row[cn]);
    const int kinds[2] = {static_cast<int>(row[c1]), static_cast<int>(row[c2])};
    const double lower[2] = {row[cl1], row[cl2]};
    const double upper[2] = {row[cu1], row[cu2]};
    const double rho = row[cr];
    const std::string name = "nu=" + std::to_string(nu) + " kinds " + std::to_string(kinds[0]) +
                             "," + std::to_string(kinds[1]) + " rho=" + std::to_string(rho);
    const double rect = mvbvt_(&nu, lower, upper, kinds, &rho);
    const double outer = mvbvtc_(&nu, lower, upper, kinds, &rho);
    double stored = nan;
    smvbvt_(&stored, &nu, lower, upper, kinds, &rho);
    worst_rect.add(std::fabs(rect - row[crect]), [&] { return name; });
    worst_outer.add(std::fabs(outer - row[couter]), [&] { return name; });
    EXPECT_EQ(stored, rect) << name;  // the subroutine form stores the function's value
  }
  EXPECT_LE(worst_rect.error, budget) << "rectangle, worst row: " << worst_rect.row;
  EXPECT_LE(worst_outer.error, budget) << "outer, worst row: " << worst_outer.row;
}

TEST(BivariateT, RectangleIsOneOutsideTheNinePairs) {
  const double lower[2] = {-0.5, 0.25};
  const double upper[2] = {1.0, 2.0};
  const double rho = 0.4;
  for (int nu : {1, 4})
    for (const auto& kinds : {std::array<int, 2>{-1, 2}, {2, -1}, {3, 0}, {0, 3}, {-1, -1}})
      EXPECT_EQ(mvbvt_(&nu, lower, upper, kinds.data(), &rho), 1.0) << kinds[0] << "," << kinds[1];
}

// An interval of limits near 1e300 holds no mass in doubles: 0 at every nu, also where the
// chi-scale mixture computes its small rectangles on the log scale (it gave NaN).
TEST(BivariateT, IntervalBeyondTheDoublesHasNoMass) {
  const double lower[2] = {-11.33203125, 1e300};
  const double upper[2] = {2.469827961729085e96, 1.0364857514695798e302};
  const int kinds[2] = {2, 2};
  const double rho = 0.15858142477427184;
  for (int nu : {3, 1000, 20600, 1000000})
    EXPECT_EQ(mvbvt_(&nu, lower, upper, kinds, &rho), 0.0) << nu;
}

TEST(BivariateT, OuterRegionReadsOtherCodesByParity) {
  const double lower[2] = {-0.5, 0.25};
  const double upper[2] = {1.0, 2.0};
  const double rho = -0.3;
  // Pairs of (code, the code 0 or 1 it acts like).
  const int equivalent[][2] = {{-1, 1}, {3, 1}, {-2, 0}, {4, 0}};
  for (int nu : {3, 0}) {
    for (const auto& e : equivalent) {
      for (int other : {0, 1, 2}) {
        const int odd_first[2] = {e[0], other}, plain_first[2] = {e[1], other};
        EXPECT_EQ(mvbvtc_(&nu, lower, upper, odd_first, &rho),
                  mvbvtc_(&nu, lower, upper, plain_first, &rho))
            << "nu=" << nu << " code " << e[0] << " with " << other;
        const int odd_second[2] = {other, e[0]}, plain_second[2] = {other, e[1]};
        EXPECT_EQ(mvbvtc_(&nu, lower, upper, odd_second, &rho),
                  mvbvtc_(&nu, lower, upper, plain_second, &rho))
            << "nu=" << nu << " " << other << " with code " << e[0];
      }
    }
  }
}

TEST(BivariateT, FourOuterQuadrantsOfAPointCoverThePlane) {
  const int kinds[2] = {2, 2};
  for (int nu : {1, 2, 9, 30, 0, -3})
    for (double rho : {0.0, 0.5, -0.9, 0.999})
      for (const auto& point : {std::array<double, 2>{0.0, 0.0}, {1.5, -0.25}, {-3.0, 4.0}}) {
        EXPECT_NEAR(mvbvtc_(&nu, point.data(), point.data(), kinds, &rho), 1.0, 1e-15)
            << "nu=" << nu << " rho=" << rho << " at " << point[0] << "," << point[1];
      }
}

TEST(BivariateTSlow, LargestDegreesOfFreedomApproachTheNormal) {
  // From 1000 degrees of freedom on the quadrant is the chi-scale mixture (a few hundred normal
  // rectangles whatever nu; the series took 2^30 steps and 7 s here): the value within the
  // O(1/nu) distance of the normal one.
  const int nu = INT_MAX;
  const double h = 0.5, k = 1.0, rho = 0.3;
  double mh = -h, mk = -k, r = rho;
  EXPECT_NEAR(lower_quadrant(nu, h, k, rho), mvbvu_(&mh, &mk, &r), 1e-9);
}

// Inputs where the literal series fails (found by fuzzing): an odd start value on the wrong
// side of the branch cut of atan2, and a quotient whose numerator and denominator underflow.
TEST(BivariateT, StartValueAtTheBranchCutAndUnderflowingQuotients) {
  struct Case {
    int nu;
    double h, k, rho, expected, tolerance;
  };
  // Bounds: both limits far up give about 1; rho = -1 with -k > h is the empty event.
  const Case cases[] = {
      {1, 1e15, 1.7e15, 0.4, 1.0, 1e-14},
      {5, 1e30, 1e30, -0.59, 1.0, 1e-14},
      {99, -1.0, 0.999999, -1.0, 0.0, 1e-12},
      {2, 3.7209758757319824e-294, 4.94e-324, -1.0, 0.0, 1e-15},
      {3, 1e-300, 1e-300, 1.0, 0.5, 1e-15},
      // rho = -1 with h just below -k: the radicand of the start value cancels below 0.
      {5, -0.92500001192092896, 0.92500001192000003, -1.0, 0.0, 1e-12},
  };
  for (const auto& c : cases) {
    const double p = lower_quadrant(c.nu, c.h, c.k, c.rho);
    EXPECT_NEAR(p, c.expected, c.tolerance)
        << "nu=" << c.nu << " h=" << c.h << " k=" << c.k << " rho=" << c.rho;
  }
  // Away from the cut nothing moves: the origin still gives 1/4 + asin(rho)/(2 pi).
  for (int nu : {1, 3, 9})
    EXPECT_NEAR(lower_quadrant(nu, 0.0, 0.0, -0.5), 0.25 + std::asin(-0.5) / (2 * M_PI), 1e-15);
}

}  // namespace

namespace {

// At large nu the quadrant is P_normal + c / nu + O(1/nu^2). Past 1000 degrees of freedom the
// routine takes the chi-scale mixture: (P_t - P_normal) nu then agrees from nu = 10^6 to
// 2^31 - 1 to 1e-6 (an absolute 5e-16 at 2^31 - 1; the series was 1.4e-9 off there), at a
// cost that does not grow with nu.
TEST(BivariateT, LargeDegreesOfFreedomFollowTheFirstOrderTermOfTheNormalLimit) {
  const double points[][3] = {{0.5, -0.3, 0.4}, {-1.0, 2.0, -0.6}, {1.5, 1.0, 0.95}};
  for (const auto& p : points) {
    double mh = -p[0], mk = -p[1], r = p[2];
    const double normal = mvbvu_(&mh, &mk, &r);
    const double c = (lower_quadrant(1000000, p[0], p[1], p[2]) - normal) * 1e6;
    for (const int nu : {10000000, 100000000, INT_MAX}) {
      const double scaled = (lower_quadrant(nu, p[0], p[1], p[2]) - normal) * nu;
      EXPECT_NEAR(scaled, c, 1e-6)
          << "nu " << nu << " at " << p[0] << ", " << p[1] << ", rho " << p[2];
    }
  }
}

}  // namespace
