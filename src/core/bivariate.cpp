// Bivariate normal and t rectangles of the C++ interface: the checked arguments go to the
// classic quadrant sums (Gauss-Legendre quadrature for the normal, the finite series for
// integer nu up to 1e6), whose results are clamped to [0, 1] and given the error bound the
// bivariate tests hold them to. Other nu: the t rectangle is the normal one scaled by
// S = sqrt(W / nu), W chi-square, averaged over the distribution of S by the trapezoid rule in
// log S.
#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <string>

#include "bivariate/bivariate_normal.hpp"
#include "bivariate/bivariate_t.hpp"
#include "core/internal.hpp"

namespace tavolimbra {
namespace core {
namespace {

// Absolute error bounds of the rules (the budgets of the bivariate accuracy tests against
// mpmath): 1e-15 for the normal rectangles; for t, the quadrant budget, which grows with
// the roughly nu/2 steps of the series.
constexpr double normal_bound = 1e-15;
double t_bound(double nu) { return 5e-15 + 4e-18 * nu; }

int kind_of(double lower, double upper) {
  const bool lower_open = lower == -inf;
  const bool upper_open = upper == inf;
  if (lower_open && upper_open) return -1;
  if (lower_open) return 0;
  if (upper_open) return 1;
  return 2;
}

Result direct(double value, double error) {
  Result r;
  r.value = std::clamp(value, 0.0, 1.0);
  r.error = error;
  r.status = Status::converged;
  r.evaluations = 0;
  r.method = Method::direct;
  return r;
}

// log of the density of X = log S, S = sqrt(W / nu), W chi-square with nu degrees of freedom,
// up to a constant: nu * phi(x) with phi(x) = x + 1/2 - exp(2x)/2, which is 0 at its peak
// x = 0. Near the peak phi(x) = -(x^2 + 2x^3/3 + x^4/3 + ...) = -sum_k 2^(k-1) x^k / k!
// (k >= 2) is summed as a series, since the closed form loses the relative accuracy that a
// large nu multiplies.
double log_scale_density(double x, double nu) {
  double phi;
  if (std::fabs(x) < 0.5) {
    double term = x;  // 2^(k-1) x^k / k! at k = 1
    phi = 0;
    for (int k = 2; k <= 24; ++k) {
      term *= 2 * x / k;
      phi -= term;
    }
  } else {
    phi = x - std::expm1(2 * x) / 2;
  }
  return nu * phi;
}

// P(l <= T <= u) = E[BVN(l S, u S; rho)] for real nu: the trapezoid rule in x = log S over the
// range where the density is above exp(-45) of its peak, as a ratio of the weighted sum of the
// normal rectangles to the sum of the weights (no normalising constant, and the rule's error
// in the weights cancels). The density is analytic and log-concave, so the rule converges
// geometrically: the step starts at the density's width 1/sqrt(2 nu) and halves (new nodes
// between the old) until two estimates agree within 1e-15; the error returned is that
// difference plus the normal rectangles' bound.
constexpr int max_halvings = 8;

Result real_nu_t(const double lower[2], const double upper[2], double rho, double nu) {
  const int kinds[2] = {kind_of(lower[0], upper[0]), kind_of(lower[1], upper[1])};
  auto rectangle_at = [&](double s) {
    double l[2], u[2];
    for (int i = 0; i < 2; ++i) {
      l[i] = std::isinf(lower[i]) ? lower[i] : lower[i] * s;
      u[i] = std::isinf(upper[i]) ? upper[i] : upper[i] * s;
    }
    return normal_rectangle(l, u, kinds, rho);
  };
  constexpr double cut = 45;  // log of the density's range
  // Right of the peak phi(x) <= -x^2; on [-1, 0] phi(x) <= -x^2 / e^2 (phi'' = -2 e^(2x));
  // below -1 phi(x) < x + 1/2.
  const double x_max = std::sqrt(cut / nu);
  const double left = std::sqrt(cut * 0x1.d8e64b8d4ddadp+2 / nu);  // e^2 = 7.38905609893065
  const double x_min = left <= 1 ? -left : -0.5 - cut / nu;
  double h = 1 / std::sqrt(2 * nu);
  if (h > 1) h = 1;
  double weights = 0, weighted = 0;
  auto add = [&](double x) {
    const double w = std::exp(log_scale_density(x, nu));
    weights += w;
    weighted += w * rectangle_at(std::exp(x));
  };
  // Nodes k h, anchored at 0 so that the halved grid holds the old one.
  auto first = [&] { return static_cast<long>(std::ceil(x_min / h)); };
  auto last = [&] { return static_cast<long>(std::floor(x_max / h)); };
  for (long k = first(); k <= last(); ++k) add(k * h);
  double estimate = weighted / weights;
  double difference = 1.0;
  for (int halving = 0; halving < max_halvings; ++halving) {
    h /= 2;
    for (long k = first(); k <= last(); ++k)
      if (k % 2 != 0) add(k * h);
    const double finer = weighted / weights;
    difference = std::fabs(finer - estimate);
    estimate = finer;
    if (halving >= 1 && difference <= 1e-15) break;
  }
  return direct(estimate, difference + normal_bound);
}

void check_rectangle(std::span<const double, 2> lower, std::span<const double, 2> upper,
                     double rho) {
  for (std::size_t i = 0; i < 2; ++i) {
    if (std::isnan(lower[i])) throw InvalidArgument("lower", {i}, "is NaN");
    if (std::isnan(upper[i])) throw InvalidArgument("upper", {i}, "is NaN");
  }
  if (std::isnan(rho)) throw InvalidArgument("rho", {}, "is NaN");
  if (!(rho >= -1 && rho <= 1))
    throw InvalidArgument("rho", {}, "must be in [-1, 1] (got " + format_number(rho) + ")");
}

}  // namespace

Result standard_bivariate_normal(const double lower[2], const double upper[2], double rho) {
  if (!(lower[0] < upper[0]) || !(lower[1] < upper[1])) return empty_result();
  const int kinds[2] = {kind_of(lower[0], upper[0]), kind_of(lower[1], upper[1])};
  return direct(normal_rectangle(lower, upper, kinds, rho), normal_bound);
}

bool t_series_takes(double nu) { return nu >= 1 && nu <= direct_t_max_nu && nu == std::floor(nu); }

Result standard_bivariate_t(const double lower[2], const double upper[2], double rho, double nu) {
  if (nu == inf) return standard_bivariate_normal(lower, upper, rho);
  if (!(lower[0] < upper[0]) || !(lower[1] < upper[1])) return empty_result();
  if (!t_series_takes(nu)) return real_nu_t(lower, upper, rho, nu);
  const int kinds[2] = {kind_of(lower[0], upper[0]), kind_of(lower[1], upper[1])};
  // The classic series needs a finite limit on each variable (it answers 1 for a variable
  // open on both sides): such a variable leaves the other one's univariate interval, taken
  // in the tail where no digits cancel.
  for (int k = 0; k < 2; ++k) {
    if (kinds[k] != -1) continue;
    const int other = 1 - k;
    if (kinds[other] == -1) return direct(1.0, 0.0);
    const double l = lower[other];
    const double u = upper[other];
    const double value = l > 0 ? student_t_sf(l, nu) - student_t_sf(u, nu)
                               : student_t_cdf(u, nu) - student_t_cdf(l, nu);
    return direct(value, t_bound(nu));
  }
  return direct(t_rectangle(static_cast<int>(nu), lower, upper, kinds, rho), t_bound(nu));
}

}  // namespace core

Result bivariate_normal(std::span<const double, 2> lower, std::span<const double, 2> upper,
                        double rho) {
  core::check_rectangle(lower, upper, rho);
  return core::standard_bivariate_normal(lower.data(), upper.data(), rho);
}

Result bivariate_t(std::span<const double, 2> lower, std::span<const double, 2> upper, double rho,
                   double nu) {
  core::check_rectangle(lower, upper, rho);
  if (std::isnan(nu)) throw InvalidArgument("nu", {}, "is NaN");
  if (!(nu > 0))
    throw InvalidArgument("nu", {}, "must be positive (got " + core::format_number(nu) + ")");
  return core::standard_bivariate_t(lower.data(), upper.data(), rho, nu);
}

}  // namespace tavolimbra
