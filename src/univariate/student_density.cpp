// Reciprocal Student t density 1/f_nu(t) = K(nu) (1 + t^2/nu)^((nu+1)/2), with
// K(nu) = sqrt(nu pi) Gamma(nu/2) / Gamma((nu+1)/2) built as a product of ratios of
// integers (linear in nu; from large_degrees_of_freedom on a ratio of gamma functions) and
// held in a one-entry cache; the power is taken by binary exponentiation with an extra square
// root for even nu (from large_degrees_of_freedom on through exp and log1p).
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <cstdint>

#include "univariate/constants.hpp"
#include "univariate/quiet_policy.hpp"
#include "univariate/student.hpp"

namespace tavolimbra {
namespace {

using constants::pi;
using constants::sqrt_two_pi;

// sqrt(nu pi) Gamma(nu/2) / Gamma((nu+1)/2) for nu >= 3: start from sqrt(nu) pi (odd) or
// 2 sqrt(nu) (even) and multiply by J/(J+1) for J = nu-2, nu-4, ... down to 1 or 2.
double density_constant(int nu) {
  if (nu >= large_degrees_of_freedom) return student_density_constant_large(nu);
  const double n = static_cast<double>(nu);
  const double root = std::sqrt(n);
  double k = (nu & 1) == 1 ? root * pi : root + root;
  k = k * (n - 2.0) / (n - 1.0);
  int j = nu - 4;
  for (int pass = (nu - 3) / 2; pass > 0; --pass, j -= 2) {
    const double jr = static_cast<double>(j);
    k = k * jr / (jr + 1.0);
  }
  return k;
}

}  // namespace

double student_density_constant_large(int nu) {
  const double n = static_cast<double>(nu);
  return std::sqrt(n * pi) * boost::math::tgamma_delta_ratio(0.5 * n, 0.5, quiet_policy());
}

double student_reciprocal_density(StudentDensityCache& cache, int nu, double t) {
  // No t distribution exists for nu <= 0; the normal limit is answered without the cache.
  if (nu < 1) return sqrt_two_pi * std::exp(t * t * 0.5);
  if (nu == 1) return (t * t + 1.0) * pi;
  if (nu == 2) {
    const double s = std::sqrt(t * t + 2.0);
    return (s * s) * s;
  }
  const double n = static_cast<double>(nu);
  if (n != cache.nu) {
    cache.constant = density_constant(nu);
    cache.nu = n;
  }
  const double k = cache.constant;
  if (nu >= large_degrees_of_freedom) {
    // The power by squaring below multiplies the rounding of its base about (nu + 1)/2 times
    // (2.4e-7 relative at 2^31); through log1p the error stays near t^2/2 ulps.
    return k * std::exp(0.5 * (n + 1.0) * std::log1p(t * t / n));
  }
  const double y = t * t / n + 1.0;
  // y^m with m = (nu + 1)/2, formed in 64 bits because nu + 1 overflows at INT_MAX.
  std::int64_t m = (static_cast<std::int64_t>(nu) + 1) / 2;
  double square = y;
  double r = (m & 1) == 1 ? y : 1.0;
  while (m > 1) {
    m /= 2;
    square = square * square;
    if ((m & 1) == 1) r = r * square;
  }
  // The half power for even nu is the square root of the unsquared base.
  return (nu & 1) == 1 ? r * k : (r * k) * std::sqrt(y);
}

}  // namespace tavolimbra
