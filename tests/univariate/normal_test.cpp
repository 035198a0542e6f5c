// Standard normal distribution function (both versions) and quantile: the stated values and
// edges through the exported routines, and accuracy against 40-digit references.
#include "univariate/normal.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.h"
#include "univariate/accuracy.hpp"

namespace {

using tavolimbra::testing::describe;
using tavolimbra::testing::read_reference;
using tavolimbra::testing::relative_error;
using tavolimbra::testing::spacing;
using tavolimbra::testing::ulps;
using tavolimbra::testing::Worst;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

double phi(double z) { return phi_(&z); }
double mvphi(double z) { return mvphi_(&z); }
double phinv(double p) { return phinv_(&p); }

TEST(NormalCdf, CentreInfinitiesAndNaN) {
  for (double (*f)(double) : {phi, mvphi}) {
    EXPECT_EQ(f(0.0), 0.5);
    EXPECT_EQ(f(-0.0), 0.5);
    EXPECT_EQ(f(-inf), 0.0);
    EXPECT_EQ(f(inf), 1.0);
    EXPECT_TRUE(std::isnan(f(nan)));
    // Positive arguments are 1 - q, which rounds to exactly 1 long before q underflows.
    EXPECT_EQ(f(8.3), 1.0);
  }
}

TEST(NormalCdf, RationalFormSaturatesBeyond37) {
  EXPECT_NEAR(phi(-37.0), 5.7255712e-300, 1e-307);
  EXPECT_EQ(phi(std::nextafter(-37.0, -inf)), 0.0);
  EXPECT_EQ(phi(std::nextafter(37.0, inf)), 1.0);
  // Nine significant digits in the far tail: 7.61985300e-24 where the exact value is
  // 7.61985302e-24.
  EXPECT_NEAR(phi(-10.0), 7.61985300e-24, 5e-33);
}

TEST(NormalCdf, FormulasMeetAtTheContinuedFractionCut) {
  EXPECT_NEAR(phi(-7.07), 7.7466849e-13, 1e-20);
  EXPECT_NEAR(phi(-7.08), 7.2077231e-13, 1e-20);
  // The rational form ends one double below the cut; both sides stay within the nine-digit
  // accuracy of the exact Phi, which changes by a relative 5e-15 per double step here.
  const double cut = -7.071067811865475;
  const double last_rational = std::nextafter(cut, 0.0);
  EXPECT_LT(std::fabs(phi(last_rational) / phi(cut) - 1.0), 2e-8);
  EXPECT_GE(phi(last_rational), phi(cut));
}

TEST(NormalCdf, ChebyshevFormUnderflowsGradually) {
  EXPECT_NEAR(mvphi(-38.0), 2.885e-316, 1e-319);
  EXPECT_GT(mvphi(-38.4), 0.0);
  EXPECT_EQ(mvphi(-38.5), 0.0);
}

TEST(NormalCdf, ReflectionIsExact) {
  // Both versions evaluate the tail at |z| and reflect, so Phi(z) = 1 - Phi(-z) to the bit.
  for (double z = 0.0625; z < 40.0; z *= 1.5) {
    EXPECT_EQ(phi(z), 1.0 - phi(-z)) << z;
    EXPECT_EQ(mvphi(z), 1.0 - mvphi(-z)) << z;
  }
}

// Budget for the Chebyshev version: 4 (1 + z^2) ulps. The factor z^2 is the error of
// exp(-x*x) that comes from rounding x = |z|/sqrt(2) and x*x, about z^2/2 ulps of the
// exponent; the series itself adds about 3 ulps. Subnormal results keep that relative budget
// (taken on a 53-bit significand) plus two units of the smallest subnormal.
TEST(NormalCdfAccuracy, ChebyshevVersionWithinUlpsTimesOnePlusZSquared) {
  const auto table = read_reference("univariate_normal.csv");
  ASSERT_GT(table.rows.size(), 700u);
  constexpr double denorm = std::numeric_limits<double>::denorm_min();
  Worst worst;
  for (const auto& row : table.rows) {
    const double z = row[0];
    const double exact = row[1];
    const double computed = tavolimbra::normal_cdf_chebyshev(z);
    // Below DBL_MIN the spacing a 53-bit significand would have, 2^-52 |exact|; the factor is
    // formed first so that it does not underflow.
    const double factor = 4.0 * (1.0 + z * z);
    const double allowed =
        (exact >= DBL_MIN ? factor * spacing(exact) : factor * 0x1p-52 * exact) + 2.0 * denorm;
    worst.update(std::fabs(computed - exact) / allowed,
                 describe("z = %.17g: %.17g, exact %.17g", z, computed, exact));
  }
  std::printf("mvphi_: worst error %.3g of the budget 4 (1 + z^2) ulps at %s\n", worst.error,
              worst.row.c_str());
  EXPECT_LE(worst.error, 1.0) << worst.row;
}

// Budget for the rational version: 2.3e-16 absolute everywhere (one rounding of 1 - q), and in
// the lower tail down to -37 a relative 1e-8 (its nine significant digits).
TEST(NormalCdfAccuracy, RationalVersionAbsoluteAndTailRelative) {
  const auto table = read_reference("univariate_normal.csv");
  Worst absolute;
  Worst tail;
  for (const auto& row : table.rows) {
    const double z = row[0];
    const double exact = row[1];
    const double computed = tavolimbra::normal_cdf(z);
    const auto where = describe("z = %.17g: %.17g, exact %.17g", z, computed, exact);
    absolute.update(std::fabs(computed - exact), where);
    if (z < 0.0 && z >= -37.0) tail.update(relative_error(computed, exact), where);
  }
  std::printf("phi_: worst absolute error %.3g at %s; worst tail relative error %.3g at %s\n",
              absolute.error, absolute.row.c_str(), tail.error, tail.row.c_str());
  EXPECT_LE(absolute.error, 2.3e-16) << absolute.row;
  EXPECT_LE(tail.error, 1e-8) << tail.row;
}

TEST(NormalQuantile, EndsAndCentre) {
  struct Case {
    double p;
    double expected;
  };
  for (const Case c :
       {Case{0.5, 0.0}, Case{0.0, -9.0}, Case{-0.0, -9.0}, Case{1.0, 9.0}, Case{-0.5, -9.0},
        Case{1.5, 9.0}, Case{-inf, -9.0}, Case{inf, 9.0}, Case{nan, 9.0}}) {
    EXPECT_EQ(phinv(c.p), c.expected) << c.p;
  }
  // Only p <= 0 gives the end value: the smallest subnormal still has its quantile.
  EXPECT_NEAR(phinv(std::numeric_limits<double>::denorm_min()), -38.467, 1e-3);
}

TEST(NormalQuantile, StatedValuesOnBothSidesOfTheSwitches) {
  struct Case {
    double p;
    double expected;
  };
  // 0.075 has |q| = 0.425, inside the single-precision central split; 1e-11 and 1e-12 lie on
  // either side of the switch between the two tail formulas.
  for (const Case c : {Case{0.975, 1.95996398454005}, Case{0.025, -1.95996398454005},
                       Case{0.075, -1.43953147093846}, Case{1e-11, -6.70602315549514},
                       Case{1e-12, -7.03448382530113}}) {
    EXPECT_NEAR(phinv(c.p), c.expected, 1e-14) << c.p;
  }
}

TEST(NormalQuantile, MonotoneAcrossTheSwitchPoints) {
  // Around the central split (|q| = 0.42500001192092896) and the tail switch
  // (min(p, 1 - p) = exp(-25)), 64 consecutive doubles on each side.
  for (double centre : {0.5 - 0.42500001192092896, 0.5 + 0.42500001192092896,
                        1.3887943864964021e-11, 1.0 - 1.3887943864964021e-11}) {
    double p = centre;
    for (int i = 0; i < 64; ++i) p = std::nextafter(p, 0.0);
    double previous = phinv(p);
    for (int i = 0; i < 128; ++i) {
      p = std::nextafter(p, 1.0);
      const double z = phinv(p);
      EXPECT_GE(z, previous) << "p = " << p;
      previous = z;
    }
  }
}

// Budget: 6 ulps of the exact quantile at every p of the table, from the smallest subnormal to
// 1 - 2^-53, including both sides of each switch. This is what verifies the coefficients.
TEST(NormalQuantileAccuracy, WithinSixUlpsOfTheExactQuantile) {
  const auto table = read_reference("univariate_normal_quantile.csv");
  ASSERT_GT(table.rows.size(), 1300u);
  Worst worst;
  for (const auto& row : table.rows) {
    const double p = row[0];
    const double exact = row[1];
    const double computed = tavolimbra::normal_quantile(p);
    worst.update(ulps(computed, exact),
                 describe("p = %.17g: %.17g, exact %.17g", p, computed, exact));
  }
  std::printf("phinv_: worst error %.3g ulps at %s\n", worst.error, worst.row.c_str());
  EXPECT_LE(worst.error, 6.0) << worst.row;
}

// Phi(phinv_(p)) with the Chebyshev Phi. Below 0.5 the budget is a relative 1.5e-15 (1 + z^2):
// in the tail the slope of Phi multiplies the errors of both routines by about 1 + z^2. Above
// 0.5 both p and the result are near 1 and the budget is 1.5e-15 absolute.
TEST(NormalQuantileAccuracy, RoundTripThroughChebyshevPhi) {
  const auto table = read_reference("univariate_normal_quantile.csv");
  Worst worst;
  for (const auto& row : table.rows) {
    const double p = row[0];
    const double z = row[1];
    const double back = tavolimbra::normal_cdf_chebyshev(tavolimbra::normal_quantile(p));
    if (p < DBL_MIN) continue;  // the subnormal p themselves carry fewer digits
    const double budget = p < 0.5 ? 1.5e-15 * (1.0 + z * z) : 1.5e-15;
    worst.update(relative_error(back, p) / budget,
                 describe("p = %.17g: Phi(phinv(p)) = %.17g", p, back, 0.0));
  }
  std::printf("Phi(phinv_(p)): worst error %.3g of the budget at %s\n", worst.error,
              worst.row.c_str());
  EXPECT_LE(worst.error, 1.0) << worst.row;
}

}  // namespace
