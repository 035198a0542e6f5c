// Bivariate normal and t rectangles, and the outside probability, of the C++ interface: the checked
// arguments go to the classic quadrant sums (Gauss-Legendre quadrature for the normal, the finite
// series for integer nu below 1000), whose results are clamped to [0, 1] and given the error bound
// the bivariate tests hold them to. Other nu: the t rectangle is the normal one scaled by S =
// sqrt(W / nu), W chi-square, averaged over the distribution of S by the trapezoid rule in log S.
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
constexpr double relative_bound = 1e-9;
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

// P(l <= T <= u) = E[BVN(l S, u S; rho)] for real nu: the chi-scale mixture of
// bivariate_t_mixture.cpp; the error returned is the difference of its last two trapezoid
// estimates plus the normal rectangles' bound.
Result real_nu_t(const double lower[2], const double upper[2], double rho, double nu) {
  const int kinds[2] = {kind_of(lower[0], upper[0]), kind_of(lower[1], upper[1])};
  const MixtureResult m = t_rectangle_mixture(nu, lower, upper, kinds, rho);
  // Normal rectangles at or above relative_below carry 1e-15 absolute, at most 1e-9 of
  // themselves, and the smaller ones 1e-9 relative: so 1e-9 of a small total bounds them all.
  return direct(
      m.value, m.difference + (m.value < relative_below ? relative_bound * m.value : normal_bound));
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
  const double p = normal_rectangle(lower, upper, kinds, rho);
  // A small probability from the conditional integral with relative accuracy (the quadrant
  // sums' 1e-15 is absolute): measured within 1e-10 relative against mpmath.
  if (p < relative_below && std::fabs(rho) <= relative_rho_limit) {
    const double q = normal_rectangle_relative(lower, upper, kinds, rho);
    return direct(q, relative_bound * q);
  }
  return direct(p, normal_bound);
}

bool t_series_takes(double nu) {
  return nu >= 1 && nu < mixture_degrees_of_freedom && nu == std::floor(nu);
}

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
  const double p = t_rectangle(static_cast<int>(nu), lower, upper, kinds, rho);
  // The series' error is absolute: a small probability is taken from the chi-scale mixture,
  // whose tail mass the scale carries with relative accuracy.
  if (p < relative_below && std::fabs(rho) <= relative_rho_limit)
    return real_nu_t(lower, upper, rho, nu);
  return direct(p, t_bound(nu));
}

// The outside probability of standardized variables: see bivariate_t_outside.
Result standard_outside(const double lower[2], const double upper[2], double rho, double nu) {
  const bool empty[2] = {!(lower[0] < upper[0]), !(lower[1] < upper[1])};
  if (empty[0] && empty[1]) return direct(1.0, 0.0);
  if (empty[0] || empty[1]) {
    const int k = empty[0] ? 1 : 0;
    const double below = student_t_cdf(lower[k], nu);
    const double above = student_t_sf(upper[k], nu);
    return direct(below + above, 32 * 0x1p-52 * (below + above));
  }
  Result total = direct(0.0, 0.0);
  double value = 0;
  for (int corner = 0; corner < 4; ++corner) {
    double l[2], u[2];
    for (int i = 0; i < 2; ++i) {
      const bool above = (corner >> i) & 1;
      l[i] = above ? upper[i] : -inf;
      u[i] = above ? inf : lower[i];
    }
    const Result part = standard_bivariate_t(l, u, rho, nu);
    value += part.value;
    total.error += part.error;
    total.evaluations += part.evaluations;
    if (part.status != Status::converged) total.status = part.status;
  }
  total.value = std::clamp(value, 0.0, 1.0);
  return total;
}

}  // namespace core

Result bivariate_normal_outside(std::span<const double, 2> lower, std::span<const double, 2> upper,
                                double rho) {
  core::check_rectangle(lower, upper, rho);
  return core::standard_outside(lower.data(), upper.data(), rho, inf);
}

Result bivariate_t_outside(std::span<const double, 2> lower, std::span<const double, 2> upper,
                           double rho, double nu) {
  core::check_rectangle(lower, upper, rho);
  if (std::isnan(nu)) throw InvalidArgument("nu is NaN");
  if (!(nu > 0)) throw InvalidArgument("nu must be positive (got " + core::format_number(nu) + ")");
  return core::standard_outside(lower.data(), upper.data(), rho, nu);
}

Result bivariate_outside(const Problem& problem) {
  if (problem.dimension() != 2)
    throw InvalidArgument("the outside probability takes 2 variables (got " +
                          std::to_string(problem.dimension()) + ")");
  const auto lower = problem.lower();
  const auto upper = problem.upper();
  const auto cov = problem.cov();
  const auto mean = problem.mean();
  const double nu = problem.degrees_of_freedom();
  double l[2], u[2], scale[2];
  for (int i = 0; i < 2; ++i) {
    scale[i] = std::sqrt(cov[3 * i]);
    l[i] = (lower[i] - mean[i]) / scale[i];
    u[i] = (upper[i] - mean[i]) / scale[i];
  }
  // A constant (zero variance) is outside its interval or not; the other variable's outside
  // probability remains (its interval alone made empty when the constant is outside).
  for (int i = 0; i < 2; ++i) {
    if (scale[i] > 0) continue;
    const bool outside = !(lower[i] < upper[i]) || mean[i] < lower[i] || mean[i] > upper[i];
    if (!outside) return core::direct(0.0, 0.0);
    const int k = 1 - i;
    if (scale[k] == 0)
      return core::direct(
          !(lower[k] < upper[k]) || mean[k] < lower[k] || mean[k] > upper[k] ? 1.0 : 0.0, 0.0);
    double lk[2] = {1, l[k]}, uk[2] = {0, u[k]};  // variable 0 made empty: its line is outside
    return core::standard_outside(lk, uk, 0.0, nu);
  }
  const double rho = std::clamp(cov[1] / (scale[0] * scale[1]), -1.0, 1.0);
  return core::standard_outside(l, u, rho, nu);
}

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
