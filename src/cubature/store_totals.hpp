// The totals of the region store that end a pass: the integral and the error estimate are
// always the sums of the regions' values and errors added afresh from 0 in region order, as
// the engine reports them (their bits depend on that order: a total updated as regions change
// is a different number). Adding up every region every pass makes a call's work grow with
// the square of its regions, so between those sums the engine keeps running totals with
// bounds on their distance from the ordered sums; a pass whose error is then certainly above
// the target goes on without the sum, and every pass that may stop (and the last one) sums.
#pragma once

#include <cmath>

#include "cubature/region_store.hpp"

namespace tavolimbra::cubature {

// max(abstol, reltol*|value|) for tolerances that are not NaN (the entries refuse those),
// abstol when the product is NaN (a NaN value, or an infinite reltol times 0).
inline double target_error(double abstol, double reltol, double value) {
  const double relative = reltol * std::fabs(value);
  if (std::isnan(relative)) return abstol;
  return abstol > relative ? abstol : relative;
}

// A running sum of terms that are replaced one at a time, with a bound on its distance from
// the exact sum of the current terms.
//
// Bounds, with u = 2^-53: a rounded operation a o b is (a o b)(1 + d), |d| <= u. Replacing x
// by y rounds y - x and then the sum, which moves the running sum at most u(|x| + |y|) +
// 2u|sum| further from the exact sum; each step adds twice that, so the rounding of the
// bound itself (a relative error below 2^32 u after 2^32 steps) is covered.
class RunningSum {
 public:
  void reset(double sum, double drift) {
    sum_ = sum;
    drift_ = drift;
  }
  void replace(double old_term, double new_term) {
    sum_ = sum_ + (new_term - old_term);
    drift_ = drift_ + 2.0 * unit * (std::fabs(old_term) + std::fabs(new_term) + std::fabs(sum_));
  }
  double sum() const { return sum_; }
  double drift() const { return drift_; }  // |sum() - exact sum| <= drift()

  static constexpr double unit = 0x1p-53;

 private:
  double sum_ = 0.0;
  double drift_ = 0.0;
};

// The reported totals of the first `count` regions, summed afresh in region order.
struct OrderedTotals {
  double value = 0.0;
  double error = 0.0;
};

class StoreTotals {
 public:
  // Sums the regions in order, as reported, and restarts the running totals from them.
  //
  // A sum of m terms added in order from 0 is within gamma * sum |term| of the exact sum,
  // gamma = (m - 1)u / (1 - (m - 1)u) <= 2mu; the sums of magnitudes are themselves sums of
  // m terms, so 4mu * (their sum) bounds both distances.
  OrderedTotals sum(const RegionStore& store, int count) {
    OrderedTotals t;
    double value_size = 0.0, error_size = 0.0;
    for (int k = 1; k <= count; ++k) {
      t.value = t.value + store.value(k);
      t.error = t.error + store.error(k);
      value_size = value_size + std::fabs(store.value(k));
      error_size = error_size + std::fabs(store.error(k));
    }
    const double gamma = 4.0 * static_cast<double>(count) * RunningSum::unit;
    value_.reset(t.value, gamma * value_size);
    error_.reset(t.error, gamma * error_size);
    value_size_.reset(value_size, gamma * value_size);
    error_size_.reset(error_size, gamma * error_size);
    return t;
  }

  // Region estimates (value, error) replaced by new ones; a new region replaces (0, 0).
  void replace(double old_value, double old_error, double new_value, double new_error) {
    value_.replace(old_value, new_value);
    error_.replace(old_error, new_error);
    value_size_.replace(std::fabs(old_value), std::fabs(new_value));
    error_size_.replace(std::fabs(old_error), std::fabs(new_error));
  }

  // True only when the ordered error total of `count` regions is certainly greater than
  // target_error(abstol, reltol, ordered value total), so that the pass cannot stop. False
  // whenever that is not certain, including every non-finite case: then the caller sums.
  //
  // Each ordered total is within drift + 2mu (size + size drift) of its running total
  // (twice that below, for the rounding of these few operations). The target is a rounded
  // product, monotone in |value|: at most max(abstol, reltol * max|value|) for reltol >= 0,
  // and at most max(abstol, 0) for reltol < 0.
  bool certainly_above_target(double abstol, double reltol, int count) const {
    const double m = 2.0 * static_cast<double>(count) * RunningSum::unit;
    const double value_distance =
        2.0 * (value_.drift() + m * (value_size_.sum() + value_size_.drift()));
    const double error_distance =
        2.0 * (error_.drift() + m * (error_size_.sum() + error_size_.drift()));
    const double largest_value = (std::fabs(value_.sum()) + value_distance) * (1.0 + 4.0 * unit);
    const double least_error = (error_.sum() - error_distance) * (1.0 - 4.0 * unit);
    if (!std::isfinite(largest_value) || !std::isfinite(least_error) || !std::isfinite(abstol) ||
        !std::isfinite(reltol))
      return false;
    const double relative = reltol >= 0.0 ? reltol * largest_value : 0.0;
    const double largest_target = abstol > relative ? abstol : relative;
    return least_error > 0.0 && least_error > largest_target;
  }

 private:
  static constexpr double unit = RunningSum::unit;
  RunningSum value_, error_, value_size_, error_size_;
};

}  // namespace tavolimbra::cubature
