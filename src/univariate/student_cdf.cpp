// Student t distribution function T_nu(t) for integer nu in closed form: atan for nu = 1, an
// algebraic form for nu = 2, otherwise the finite series polyn in c = 1/(1 + t^2/nu), summed
// from its last term, combined with atan(t/sqrt(nu)) for odd nu or t/sqrt(nu + t^2) for even
// nu. Cost is linear in nu, up to large_degrees_of_freedom, from where the regularised
// incomplete beta function takes over. Two versions differ in how they round c, floor the
// result and treat nu < 1.
#include <boost/math/distributions/students_t.hpp>
#include <cmath>

#include "univariate/constants.hpp"
#include "univariate/normal.hpp"
#include "univariate/quiet_policy.hpp"
#include "univariate/student.hpp"

namespace tavolimbra {
namespace {

using constants::pi;

enum class Variant { floor_nan_to_zero, keep_nan };

// The general branch (nu >= 3). c is passed in because the two versions round it differently.
double general_branch(int nu, double t, double tt, double c, Variant variant) {
  const double n = static_cast<double>(nu);
  double polyn = 1.0;
  for (int j = nu - 2; j >= 2; j -= 2) {
    const double jr = static_cast<double>(j);
    polyn = polyn * ((jr - 1.0) * c) / jr + 1.0;
  }
  double result;
  if (nu % 2 == 1) {
    const double ts = t / std::sqrt(n);
    result = ((std::atan(ts) + (c * ts) * polyn) * 2.0 / pi + 1.0) * 0.5;
  } else {
    result = ((t / std::sqrt(n + tt)) * polyn + 1.0) * 0.5;
  }
  if (variant == Variant::floor_nan_to_zero) {
    // max(result, 0) with a NaN result becoming 0.
    return result > 0.0 ? result : 0.0;
  }
  return result < 0.0 ? 0.0 : result;
}

// When t*t is infinite (t infinite, or |t| above about 1.34e154) the formulas for nu >= 2
// degenerate (inf/inf, 0*inf, or c = 0 giving 0.5 for even nu); the distribution function
// there is 0 or 1 to within far less than an ulp.
double saturated(double t) { return t < 0.0 ? 0.0 : 1.0; }

}  // namespace

double student_cdf_large(int nu, double t) {
  if (std::isnan(t)) return t;
  // T_nu(t) = 1 - I_x(nu/2, 1/2)/2 with x = nu/(nu + t^2) for t >= 0, evaluated by Boost.Math
  // from the tail that does not cancel.
  const boost::math::students_t_distribution<double, quiet_policy> distribution(
      static_cast<double>(nu));
  return boost::math::cdf(distribution, t);
}

double student_cdf(int nu, double t) {
  if (nu < 1) return normal_cdf_chebyshev(t);
  if (nu == 1) {
    const double a = std::atan(t);
    return ((a + a) / pi + 1.0) * 0.5;
  }
  const double tt = t * t;
  if (std::isinf(tt)) return saturated(t);
  if (nu == 2) return (t / std::sqrt(tt + 2.0) + 1.0) * 0.5;
  // A NaN t gives 0, as from the floor of the general branch.
  if (nu >= large_degrees_of_freedom) return std::isnan(t) ? 0.0 : student_cdf_large(nu, t);
  const double c = 1.0 / (tt / static_cast<double>(nu) + 1.0);
  return general_branch(nu, t, tt, c, Variant::floor_nan_to_zero);
}

double student_cdf_normal_limit(int nu, double t) {
  if (nu < 1) return normal_cdf_chebyshev(t);
  if (nu == 1) {
    const double a = std::atan(t);
    return ((a + a) / pi + 1.0) * 0.5;
  }
  const double tt = t * t;
  if (std::isinf(tt)) return saturated(t);
  if (nu == 2) return (t / std::sqrt(tt + 2.0) + 1.0) * 0.5;
  if (nu >= large_degrees_of_freedom) return student_cdf_large(nu, t);
  const double n = static_cast<double>(nu);
  const double c = n / (tt + n);
  return general_branch(nu, t, tt, c, Variant::keep_nan);
}

}  // namespace tavolimbra
