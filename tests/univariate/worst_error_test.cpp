// The worst relative error of each univariate routine against mpmath over [-38, 8]
// (tests/reference/univariate_tails.csv; the quantiles over the p of their tables with a
// quantile in that range), held to the figures the header states. Results below DBL_MIN
// (Phi and T_nu beyond about -37.5) keep only the digits of a subnormal number and are
// measured apart.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "support/reference.hpp"
#include "tavolimbra/tavolimbra.h"
#include "univariate/accuracy.hpp"

namespace {

using tavolimbra::testing::read_reference;
using tavolimbra::testing::relative_error;
using tavolimbra::testing::Worst;

// A routine's worst relative error over the rows it is measured on, and the bound stated for
// it in the header.
struct Measured {
  const char* name;
  double bound;
  Worst normal_range;    // exact values of DBL_MIN and above
  Worst subnormal;       // exact values below DBL_MIN
  std::size_t rows = 0;  // rows measured in the normal range
  Measured(const char* routine, double stated) : name(routine), bound(stated) {}
  void update(double computed, double exact, const char* argument, double nu, double x) {
    char where[160];
    std::snprintf(where, sizeof where, "nu = %g, %s = %.17g: %.17g, exact %.17g", nu, argument, x,
                  computed, exact);
    const bool normal = std::fabs(exact) >= DBL_MIN;
    rows += normal;
    (normal ? normal_range : subnormal).update(relative_error(computed, exact), where);
  }
  void report() const {
    std::printf("%-32s worst relative error %.3g at %s; below DBL_MIN %.3g\n", name,
                normal_range.error, normal_range.row.c_str(), subnormal.error);
    EXPECT_LE(normal_range.error, bound) << name << " at " << normal_range.row;
    // A group that no row reaches would hold its bound at 0 without measuring anything.
    EXPECT_GT(rows, 0u) << name << ": no row of the table falls in this group";
  }
};

// The t series of studnt_ and mvstdt_ (3 to 999 degrees of freedom) take no complement in the
// lower tail: their absolute error is that of the upper one, and below about 1e-14 no digit
// is left; they are measured in absolute terms, and in relative terms where T >= 1e-10.
TEST(WorstRelativeError, DistributionFunctionsAndDensitiesOverMinus38To8) {
  const auto table = read_reference("univariate_tails.csv");
  ASSERT_GT(table.rows.size(), 4000u);
  Measured phi{"phi_ (x >= -37)", 9e-9}, mvphi{"mvphi_", 2.3e-13};
  Measured studnt_small{"studnt_ mvstdt_ nu 1, 2", 1.8e-13},
      series{"studnt_ mvstdt_ nu 3-999, T >= 1e-10", 3e-6},
      large{"studnt_ mvstdt_ nu >= 1000", 2.2e-13};
  Measured stdjac_series{"stdjac_ nu 1-999", 1e-13}, stdjac_large{"stdjac_ nu >= 1000", 1.2e-13},
      stdjac_normal{"stdjac_ nu <= 0", 4e-16};
  Worst series_absolute;
  for (const auto& row : table.rows) {
    int nu = static_cast<int>(row[0]);
    double x = row[1];
    const double cdf = row[2], rdensity = row[3];
    // A reciprocal density beyond the doubles is infinite, as it should be.
    if (rdensity <= DBL_MAX) {
      const double jac = stdjac_(&nu, &x);
      (nu == 0     ? stdjac_normal
       : nu < 1000 ? stdjac_series
                   : stdjac_large)
          .update(jac, rdensity, "x", nu, x);
    }
    if (nu == 0) {
      // phi_ is exactly 0 below -37 by construction.
      if (x >= -37.0) phi.update(phi_(&x), cdf, "x", 0, x);
      mvphi.update(mvphi_(&x), cdf, "x", 0, x);
      continue;
    }
    for (const double value : {studnt_(&nu, &x), mvstdt_(&nu, &x)}) {
      if (nu <= 2) {
        studnt_small.update(value, cdf, "x", nu, x);
      } else if (nu < 1000) {
        series_absolute.update(std::fabs(value - cdf), "");
        if (cdf >= 1e-10) series.update(value, cdf, "x", nu, x);
      } else {
        large.update(value, cdf, "x", nu, x);
      }
    }
  }
  for (const Measured* m : {&phi, &mvphi, &studnt_small, &series, &large, &stdjac_series,
                            &stdjac_large, &stdjac_normal})
    m->report();
  std::printf("studnt_ mvstdt_ nu 3-999: worst absolute error %.3g\n", series_absolute.error);
  EXPECT_LE(series_absolute.error, 6e-15);
}

// The quantiles over the p of their reference tables whose quantile lies in [-38, 8]. Near
// p = 1e-12 the Halley step of stdinv_ follows the absolute rounding of studnt_ (1e-16, a
// relative 1e-4 of p there); above 1/2 a quantile carries the spacing of the doubles near 1
// (1.1e-16 in p), which leaves a relative error of about 1.1e-16/(f(t) t); both are measured
// apart.
TEST(WorstRelativeError, QuantilesOverMinus38To8) {
  Measured phinv{"phinv_", 1e-15}, stdinv_lower{"stdinv_ 1e-12 <= p <= 1/2", 2.5e-6},
      stdinv_upper{"stdinv_ 1/2 < p <= 1 - 1e-12", 1.8e-8},
      stdinv_ends{"stdinv_ p < 1e-12 (starting value)", 1.4e-6};
  const auto normal = read_reference("univariate_normal_quantile.csv");
  for (const auto& row : normal.rows) {
    double p = row[0];
    if (row[1] < -38.0 || row[1] > 8.0) continue;
    phinv.update(phinv_(&p), row[1], "p", 0, p);
  }
  const auto student = read_reference("univariate_student_quantile.csv");
  for (const auto& row : student.rows) {
    int nu = static_cast<int>(row[0]);
    double p = row[1];
    const double exact = row[2];
    if (exact < -38.0 || exact > 8.0 || p < DBL_MIN || 1.0 - p < 1e-12) continue;
    Measured& m = p < 1e-12 ? stdinv_ends : p <= 0.5 ? stdinv_lower : stdinv_upper;
    m.update(stdinv_(&nu, &p), exact, "p", nu, p);
  }
  for (const Measured* m : {&phinv, &stdinv_lower, &stdinv_upper, &stdinv_ends}) m->report();
}

}  // namespace
