// Bivariate normal and t rectangles of the C++ interface: the checked arguments go to the
// classic quadrant sums (Gauss-Legendre quadrature for the normal, the finite series for
// integer nu), whose results are clamped to [0, 1] and given the error bound the
// bivariate tests hold them to.
#include <algorithm>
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

void check_rectangle(std::span<const double, 2> lower, std::span<const double, 2> upper,
                     double rho) {
  for (std::size_t i = 0; i < 2; ++i) {
    if (std::isnan(lower[i])) throw InvalidArgument("lower[" + std::to_string(i) + "] is NaN");
    if (std::isnan(upper[i])) throw InvalidArgument("upper[" + std::to_string(i) + "] is NaN");
  }
  if (std::isnan(rho)) throw InvalidArgument("rho is NaN");
  if (!(rho >= -1 && rho <= 1))
    throw InvalidArgument("rho must be in [-1, 1] (got " + format_number(rho) + ")");
}

}  // namespace

Result standard_bivariate_normal(const double lower[2], const double upper[2], double rho) {
  if (!(lower[0] < upper[0]) || !(lower[1] < upper[1])) return empty_result();
  const int kinds[2] = {kind_of(lower[0], upper[0]), kind_of(lower[1], upper[1])};
  return direct(normal_rectangle(lower, upper, kinds, rho), normal_bound);
}

bool bivariate_t_is_direct(double nu) {
  return nu == inf || (nu >= 1 && nu <= direct_t_max_nu && nu == std::floor(nu));
}

Result standard_bivariate_t(const double lower[2], const double upper[2], double rho, double nu) {
  if (nu == inf) return standard_bivariate_normal(lower, upper, rho);
  if (!(lower[0] < upper[0]) || !(lower[1] < upper[1])) return empty_result();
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
  if (std::isnan(nu)) throw InvalidArgument("nu is NaN");
  if (!(nu > 0)) throw InvalidArgument("nu must be positive (got " + core::format_number(nu) + ")");
  if (!core::bivariate_t_is_direct(nu))
    throw InvalidArgument("bivariate_t takes an integer nu from 1 to 1000000, or inf (got " +
                          core::format_number(nu) + ")");
  return core::standard_bivariate_t(lower.data(), upper.data(), rho, nu);
}

}  // namespace tavolimbra
