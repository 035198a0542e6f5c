// Student t distribution function (both versions), reciprocal density and quantile: stated
// values, the differences between the two versions, behaviour outside the domain, the density
// cache, and accuracy against 40- and 60-digit references.
#include "univariate/student.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.h"
#include "univariate/accuracy.hpp"
#include "univariate/normal.hpp"

namespace {

using tavolimbra::StudentDensityCache;
using tavolimbra::testing::describe;
using tavolimbra::testing::read_reference;
using tavolimbra::testing::relative_error;
using tavolimbra::testing::Worst;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;

double studnt(int nu, double t) { return studnt_(&nu, &t); }
double mvstdt(int nu, double t) { return mvstdt_(&nu, &t); }
double stdinv(int nu, double p) { return stdinv_(&nu, &p); }
double stdjac(int nu, double t) { return stdjac_(&nu, &t); }
double mvphi(double z) { return mvphi_(&z); }
double phinv(double p) { return phinv_(&p); }

TEST(StudentCdf, StatedValues) {
  EXPECT_EQ(studnt(1, -1.0), 0.25);
  EXPECT_EQ(studnt(2, 0.5), 0.6666666666666666);
  EXPECT_EQ(studnt(3, 1.0), 0.8044988905221148);
  EXPECT_EQ(studnt(6, 0.5), 0.6825600000000001);
  for (int nu : {1, 2, 3, 4, 5, 6, 29, 30, 1001}) {
    EXPECT_EQ(studnt(nu, 0.0), 0.5) << nu;
    EXPECT_EQ(mvstdt(nu, 0.0), 0.5) << nu;
  }
}

TEST(StudentCdf, NaNArgument) {
  // The general branch of studnt_ floors a NaN to 0; mvstdt_ keeps it; nu = 1, 2 pass it on.
  for (int nu : {3, 4, 7, 30}) {
    EXPECT_EQ(studnt(nu, nan), 0.0) << nu;
    EXPECT_TRUE(std::isnan(mvstdt(nu, nan))) << nu;
  }
  for (int nu : {1, 2}) {
    EXPECT_TRUE(std::isnan(studnt(nu, nan))) << nu;
    EXPECT_TRUE(std::isnan(mvstdt(nu, nan))) << nu;
  }
}

TEST(StudentCdf, NoDegreesOfFreedomGiveTheNormalLimit) {
  // mvstdt_ for nu < 1 by definition; studnt_ for nu <= 0 by the same convention.
  for (int nu : {0, -1, -5, INT_MIN}) {
    for (double t : {-inf, -40.0, -3.0, -0.5, 0.0, 2.0, 8.0, inf}) {
      EXPECT_EQ(mvstdt(nu, t), mvphi(t)) << nu << " " << t;
      EXPECT_EQ(studnt(nu, t), mvphi(t)) << nu << " " << t;
    }
    EXPECT_TRUE(std::isnan(studnt(nu, nan)));
  }
}

TEST(StudentCdf, InfiniteOrOverflowingArgumentGivesZeroOrOne) {
  // For nu = 1 through atan; for nu >= 2 where t*t is infinite.
  for (int nu : {1, 2, 3, 4, 5, 6, 30, 1001}) {
    for (double t : {inf, DBL_MAX, 1.5e154}) {
      EXPECT_EQ(studnt(nu, t), 1.0) << nu << " " << t;
      EXPECT_EQ(mvstdt(nu, t), 1.0) << nu << " " << t;
      EXPECT_EQ(studnt(nu, -t), 0.0) << nu << " " << -t;
      EXPECT_EQ(mvstdt(nu, -t), 0.0) << nu << " " << -t;
    }
  }
}

TEST(StudentCdf, ResultsStayInTheUnitInterval) {
  // Far in the lower tail the general branch rounds to just below 0 before its floor.
  for (int nu = 1; nu <= 40; ++nu) {
    for (double t = 1.0; t < 1e160; t *= 3.7) {
      for (double s : {t, -t}) {
        for (double value : {studnt(nu, s), mvstdt(nu, s)}) {
          EXPECT_GE(value, 0.0) << nu << " " << s;
          EXPECT_LE(value, 1.0) << nu << " " << s;
        }
      }
    }
  }
}

// Budget: 3e-16 absolute for both versions, nu = 1..30, t from -1e6 to 1e6 (the result is
// formed as (x + 1)/2, so its error is absolute).
TEST(StudentCdfAccuracy, BothVersionsAgainstTheExactDistribution) {
  const auto table = read_reference("univariate_student.csv");
  ASSERT_EQ(table.rows.size(), 30u * 37u);
  Worst first;
  Worst second;
  for (const auto& row : table.rows) {
    const int nu = static_cast<int>(row[0]);
    const double t = row[1];
    const double exact = row[2];
    const double a = tavolimbra::student_cdf(nu, t);
    const double b = tavolimbra::student_cdf_normal_limit(nu, t);
    first.update(std::fabs(a - exact),
                 describe("nu = %g, t = %.17g: %.17g, exact %.17g", nu, t, a, exact));
    second.update(std::fabs(b - exact),
                  describe("nu = %g, t = %.17g: %.17g, exact %.17g", nu, t, b, exact));
  }
  std::printf("studnt_: worst %.3g at %s\nmvstdt_: worst %.3g at %s\n", first.error,
              first.row.c_str(), second.error, second.row.c_str());
  EXPECT_LE(first.error, 3e-16) << first.row;
  EXPECT_LE(second.error, 3e-16) << second.row;
}

TEST(StudentDensity, StatedValues) {
  EXPECT_EQ(stdjac(1, 0.0), pi);
  EXPECT_NEAR(stdjac(2, 0.0), 2.0 * std::sqrt(2.0), 1e-15);
  EXPECT_EQ(stdjac(3, 0.0), 2.7206990463513265);
  EXPECT_EQ(stdjac(4, 0.0), 2.6666666666666665);
}

TEST(StudentDensity, CacheNeverChangesAResult) {
  // Each value from a fresh cache, then the same calls interleaved through one cache.
  const int nus[] = {5, 7, 5, 3, 4, 4, 30, 7, 3};
  const double ts[] = {0.0, 0.5, -2.0, 11.0};
  double alone[9][4];
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 4; ++j) {
      StudentDensityCache fresh;
      alone[i][j] = tavolimbra::student_reciprocal_density(fresh, nus[i], ts[j]);
    }
  }
  StudentDensityCache shared;
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(tavolimbra::student_reciprocal_density(shared, nus[i], ts[j]), alone[i][j])
          << nus[i] << " " << ts[j];
      EXPECT_EQ(stdjac(nus[i], ts[j]), alone[i][j]) << "exported, " << nus[i];
    }
  }
}

TEST(StudentDensity, NoDegreesOfFreedomIgnoreTheCache) {
  // The reciprocal normal density, whatever the cache holds, and the cache is left alone.
  StudentDensityCache filled;
  const double five = tavolimbra::student_reciprocal_density(filled, 5, 1.5);
  const StudentDensityCache before = filled;
  for (int nu : {0, -1, -7, INT_MIN}) {
    for (double t : {0.0, 1.0, -3.0}) {
      StudentDensityCache fresh;
      const double expected = std::sqrt(2.0 * pi) * std::exp(0.5 * t * t);
      const double value = tavolimbra::student_reciprocal_density(fresh, nu, t);
      EXPECT_NEAR(value, expected, 4e-16 * expected) << nu << " " << t;
      EXPECT_EQ(tavolimbra::student_reciprocal_density(filled, nu, t), value);
      EXPECT_EQ(fresh.nu, 0.0);
      EXPECT_EQ(fresh.constant, 0.0);
    }
  }
  EXPECT_EQ(filled.nu, before.nu);
  EXPECT_EQ(filled.constant, before.constant);
  EXPECT_EQ(tavolimbra::student_reciprocal_density(filled, 5, 1.5), five);
}

// Budget: a relative (nu + 2) 2^-53; the power (1 + t^2/nu)^((nu+1)/2) carries the rounding of
// its base about (nu + 1)/2 times, doubled by the squarings.
TEST(StudentDensityAccuracy, AgainstTheExactDensity) {
  const auto table = read_reference("univariate_student.csv");
  Worst worst;
  for (const auto& row : table.rows) {
    const int nu = static_cast<int>(row[0]);
    const double t = row[1];
    const double exact = row[3];
    StudentDensityCache cache;
    const double computed = tavolimbra::student_reciprocal_density(cache, nu, t);
    worst.update(relative_error(computed, exact) / ((nu + 2) * 0x1p-53),
                 describe("nu = %g, t = %.17g: %.17g, exact %.17g", nu, t, computed, exact));
  }
  std::printf("stdjac_: worst %.3g of the budget at %s\n", worst.error, worst.row.c_str());
  EXPECT_LE(worst.error, 1.0) << worst.row;
}

TEST(StudentQuantile, StatedValues) {
  EXPECT_EQ(stdinv(1, 0.75), 0.9999999999999999);
  EXPECT_NEAR(stdinv(2, 0.75), 0.8164965809277261, 2e-16);
  EXPECT_NEAR(stdinv(3, 0.975), 3.18244630528371, 1e-14);
  EXPECT_NEAR(stdinv(10, 0.975), 2.22813885198627, 1e-14);
  EXPECT_NEAR(studnt(3, stdinv(3, 0.975)), 0.975, 3e-16);
  EXPECT_NEAR(studnt(10, stdinv(10, 0.975)), 0.975, 3e-16);
  for (int nu : {1, 2, 3, 4, 5, 17, 30, 1000}) EXPECT_EQ(stdinv(nu, 0.5), 0.0) << nu;
}

TEST(StudentQuantile, CutOffOutsideTheOpenInterval) {
  struct Case {
    int nu;
    double g;
    double tolerance;
  };
  for (const Case c :
       {Case{1, 1.9947114020071635e15, 4.0}, Case{3, 181551.75, 0.01}, Case{10, 95.4966, 1e-4}}) {
    for (double p : {0.0, -0.0, -1.0, -inf}) EXPECT_NEAR(stdinv(c.nu, p), -c.g, c.tolerance);
    for (double p : {1.0, 2.0, inf, nan}) EXPECT_NEAR(stdinv(c.nu, p), c.g, c.tolerance);
  }
  // nu = 2: g = sqrt(2 / (2e-16 sqrt(4 pi))), from the same formula in closed form.
  EXPECT_NEAR(stdinv(2, 1.0), std::sqrt(2.0 / (2e-16 * std::sqrt(4.0 * pi))), 1e-6);
  EXPECT_NEAR(stdinv(2, 0.0), -std::sqrt(2.0 / (2e-16 * std::sqrt(4.0 * pi))), 1e-6);
}

TEST(StudentQuantile, NoDegreesOfFreedomGiveTheNormalQuantile) {
  for (int nu : {0, -1, -4, INT_MIN}) {
    for (double p : {-1.0, 0.0, 1e-300, 0.3, 0.5, 0.975, 1.0, nan}) {
      EXPECT_EQ(stdinv(nu, p), phinv(p)) << nu << " " << p;
    }
  }
}

TEST(StudentQuantile, DoesNotDependOnTheCache) {
  for (int nu : {3, 4, 9}) {
    for (double p : {0.01, 0.3, 0.9}) {
      StudentDensityCache fresh;
      StudentDensityCache other;
      tavolimbra::student_reciprocal_density(other, nu + 1, 0.0);
      EXPECT_EQ(tavolimbra::student_quantile(fresh, nu, p),
                tavolimbra::student_quantile(other, nu, p));
    }
  }
}

// Away from the ends (1e-12 <= p <= 1 - 1e-12) the Halley step leaves a probability error
// |t - t*| f(t*) of at most 3.5e-16 for nu = 1..30 (nu = 1, 2: the closed forms, whose error is
// that of 2p - 1); for nu = 50 and 100 the rounding of T_nu itself, which the step follows,
// grows with the nu/2 passes of its series, and the budget is 1e-14 (nu = 1000 takes T_nu from
// the incomplete beta function). Budget in the
// round trip through studnt_ (nu <= 30): 4.5e-16 absolute.
TEST(StudentQuantileAccuracy, ProbabilityErrorAwayFromTheEnds) {
  const auto table = read_reference("univariate_student_quantile.csv");
  ASSERT_GT(table.rows.size(), 5000u);
  StudentDensityCache cache;
  Worst small;
  Worst large;
  Worst round_trip;
  for (const auto& row : table.rows) {
    const int nu = static_cast<int>(row[0]);
    const double p = row[1];
    if (p < 1e-12 || 1.0 - p < 1e-12) continue;
    const double exact = row[2];
    const double density = row[3];
    const double t = tavolimbra::student_quantile(cache, nu, p);
    const auto where = describe("nu = %g, p = %.17g: %.17g, exact %.17g", nu, p, t, exact);
    (nu <= 30 ? small : large).update(std::fabs(t - exact) * density, where);
    if (nu <= 30) round_trip.update(std::fabs(tavolimbra::student_cdf(nu, t) - p), where);
  }
  std::printf(
      "stdinv_: worst probability error %.3g at %s; %.3g at %s (nu >= 50); round trip "
      "%.3g at %s\n",
      small.error, small.row.c_str(), large.error, large.row.c_str(), round_trip.error,
      round_trip.row.c_str());
  EXPECT_LE(small.error, 3.5e-16) << small.row;
  EXPECT_LE(large.error, 1e-14) << large.row;
  EXPECT_LE(round_trip.error, 4.5e-16) << round_trip.row;
}

// Within 1e-12 of the ends (nu >= 3) the starting value is returned: 1e-5 relative in t,
// finite, for every p down to DBL_MIN; subnormal p (whose own digits are few) only keep sign
// and a finite value.
TEST(StudentQuantileAccuracy, StartingValueNearTheEnds) {
  const auto table = read_reference("univariate_student_quantile.csv");
  StudentDensityCache cache;
  Worst worst;
  int rows = 0;
  for (const auto& row : table.rows) {
    const int nu = static_cast<int>(row[0]);
    const double p = row[1];
    if (nu < 3 || (p >= 1e-12 && 1.0 - p >= 1e-12)) continue;
    const double exact = row[2];
    const double t = tavolimbra::student_quantile(cache, nu, p);
    ASSERT_TRUE(std::isfinite(t)) << nu << " " << p;
    EXPECT_EQ(t < 0.0, p < 0.5) << nu << " " << p;
    if (p >= DBL_MIN) {
      ++rows;
      worst.update(relative_error(t, exact),
                   describe("nu = %g, p = %.17g: %.17g, exact %.17g", nu, p, t, exact));
    }
  }
  std::printf("stdinv_ near the ends: worst relative error %.3g over %d rows at %s\n", worst.error,
              rows, worst.row.c_str());
  EXPECT_GT(rows, 1000);
  EXPECT_LE(worst.error, 1e-5) << worst.row;
}

// Very large degrees of freedom: no overflow of nu + 1 or 3 nu + 6, and from
// large_degrees_of_freedom on a cost that does not grow with nu. The distribution function
// (incomplete beta) keeps 1e-16 absolute, the density constant (gamma ratio) 1e-15 relative,
// and the density, with a cache filled with the exact constant, leaves only the power, taken
// through log1p: 2e-15 relative (the power by squaring below large_degrees_of_freedom would
// lose (nu + 2) 2^-53, 2.4e-7 at 2^31).
TEST(StudentLargeDegreesOfFreedom, AgainstTheExactDistribution) {
  const auto table = read_reference("univariate_student_large.csv");
  ASSERT_EQ(table.rows.size(), 12u);
  for (const auto& row : table.rows) {
    const int nu = static_cast<int>(row[0]);
    const double t = row[1];
    EXPECT_NEAR(tavolimbra::student_cdf(nu, t), row[2], 2e-16) << nu << " " << t;
    EXPECT_NEAR(tavolimbra::student_cdf_normal_limit(nu, t), row[2], 2e-16) << nu;
    EXPECT_LE(relative_error(tavolimbra::student_density_constant_large(nu), row[4]), 1e-15) << nu;
    StudentDensityCache cache{static_cast<double>(nu), row[4]};
    const double density = tavolimbra::student_reciprocal_density(cache, nu, t);
    EXPECT_LE(relative_error(density, row[3]), 2e-15) << nu << " " << t;
  }
  // The quantile near the ends and the cut-off need no series; T_nu^-1 is within 1e-8 of the
  // normal quantile at this nu.
  StudentDensityCache cache;
  const double t = tavolimbra::student_quantile(cache, INT_MAX, 1e-13);
  EXPECT_NEAR(t / phinv(1e-13), 1.0, 2e-6);
  EXPECT_NEAR(tavolimbra::student_quantile(cache, INT_MAX, 1.0) / std::sqrt(INT_MAX), 1.0, 1e-6);
  EXPECT_EQ(cache.nu, 0.0);
}

}  // namespace
