// The store totals: the running totals may only ever say "certainly above the target" when
// the totals the engine reports (regions added afresh in order) are above it, also where
// rounding makes the running totals differ from them; and they do say so where the margin
// is wide, which is what spares the engine its sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cubature/store_totals.hpp"

namespace {

using tavolimbra::cubature::OrderedTotals;
using tavolimbra::cubature::RegionStore;
using tavolimbra::cubature::StoreTotals;
using tavolimbra::cubature::target_error;

struct Store {
  std::vector<double> errors, values;
  explicit Store(int capacity) : errors(capacity, 0.0), values(capacity, 0.0) {}
  RegionStore view() {
    RegionStore s;
    s.ndim = 1;
    s.capacity = static_cast<int>(errors.size());
    s.errors = errors.data();
    s.values = values.data();
    return s;
  }
};

// Terms of very different sizes and signs, so that sums in different orders round apart.
double wild(std::mt19937_64& rng, bool nonnegative) {
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  const double x = std::ldexp(mantissa(rng), exponent(rng));
  return nonnegative || (rng() & 1) ? x : -x;
}

TEST(StoreTotals, CertainlyAboveOnlyWhenTheOrderedTotalsAreAbove) {
  std::mt19937_64 rng(20261222);
  long above_said = 0, checks = 0, wide_said = 0, wide_checks = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int capacity = 1 + static_cast<int>(rng() % 300);
    Store store(capacity);
    const RegionStore view = store.view();
    StoreTotals totals;
    int count = 0;
    for (int step = 0; step < 400; ++step) {
      // A new region while there is room, otherwise a replaced one, as the engine does.
      const bool grow = count < capacity && (count == 0 || rng() % 3 != 0);
      const int k = grow ? count + 1 : 1 + static_cast<int>(rng() % count);
      const double new_value = wild(rng, false), new_error = wild(rng, true);
      totals.replace(grow ? 0.0 : view.value(k), grow ? 0.0 : view.error(k), new_value, new_error);
      view.value(k) = new_value;
      view.error(k) = new_error;
      if (grow) count = k;

      StoreTotals copy = totals;
      const OrderedTotals exact = copy.sum(view, count);
      // Targets at the reported error, around it and up to a few hundred units in the last
      // place below it, where the answer turns from no to yes; absolute and relative.
      const double e = exact.error, v = std::fabs(exact.value);
      const double at[] = {e,
                           std::nextafter(e, 0.0),
                           std::nextafter(e, INFINITY),
                           e * (1.0 - 0x1p-52),
                           e * (1.0 - 0x1p-46),
                           e * (1.0 - 0x1p-42),
                           e * (1.0 - 0x1p-38),
                           e * (1.0 - 0x1p-30)};
      for (double abstol : at) {
        for (double reltol : {0.0, -1.0}) {
          ++checks;
          if (totals.certainly_above_target(abstol, reltol, count)) {
            ++above_said;
            EXPECT_GT(e, target_error(abstol, reltol, exact.value)) << trial << " " << step;
          }
        }
        if (v > 0.0) {
          const double reltol = abstol / v;
          for (double r : {reltol, std::nextafter(reltol, 0.0), std::nextafter(reltol, 1.0)}) {
            ++checks;
            if (totals.certainly_above_target(0.0, r, count)) {
              ++above_said;
              EXPECT_GT(e, target_error(0.0, r, exact.value)) << trial << " " << step;
            }
          }
        }
      }
      // Far below the error the answer must be yes, or the sums are not spared.
      ++wide_checks;
      if (totals.certainly_above_target(e * 0.5, 0.0, count)) ++wide_said;
    }
  }
  EXPECT_GT(checks, 100000);
  EXPECT_GT(above_said, checks / 10);  // the yes branch was reached near the boundary too
  EXPECT_GT(wide_said, wide_checks * 9 / 10);
}

TEST(StoreTotals, NonFiniteTermsOrTolerancesAreNeverCertain) {
  const double nan = std::nan(""), inf = INFINITY;
  Store store(4);
  const RegionStore view = store.view();
  for (double bad : {nan, inf, -inf}) {
    StoreTotals totals;
    for (int k = 1; k <= 3; ++k) {
      view.value(k) = k == 2 ? bad : 1.0;
      view.error(k) = 1.0;
      totals.replace(0.0, 0.0, view.value(k), view.error(k));
    }
    EXPECT_FALSE(totals.certainly_above_target(1e-3, 0.0, 3)) << bad;
    view.value(2) = 1.0;
    view.error(2) = bad;
    totals.sum(view, 3);
    EXPECT_FALSE(totals.certainly_above_target(1e-3, 0.0, 3)) << bad;
  }
  StoreTotals totals;
  view.error(1) = 1.0;
  totals.sum(view, 1);
  EXPECT_TRUE(totals.certainly_above_target(1e-3, 0.0, 1));
  for (double tol : {nan, inf}) {
    EXPECT_FALSE(totals.certainly_above_target(tol, 0.0, 1)) << tol;
    EXPECT_FALSE(totals.certainly_above_target(1e-3, tol, 1)) << tol;
  }
}

}  // namespace
