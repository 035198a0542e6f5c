// Log densities of the normal and Student t distributions (the t's constant through the ratio
// Gamma(nu/2) / Gamma((nu+1)/2), which does not cancel at large nu), and their quantiles from
// the logarithm of a tail probability: for log p near 0 the other tail's probability -expm1(log p)
// is taken without cancellation, in the middle exp(log p) goes to the ordinary quantile, and where
// exp(log p) underflows Newton's method solves log F(x) = log p on the log distribution function
// (in x for the normal, in log|x| for the power-law tail of t).
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>

#include "core/univariate_t.hpp"
#include "support/log_gamma.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
inline namespace distributions {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Overflow (of Gamma(nu/2) / Gamma((nu+1)/2) at a subnormal nu) gives the infinity; nothing
// throws.
using Quiet = boost::math::policies::policy<
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;
constexpr double log_half = -0.69314718055994530942;
constexpr double half_log_two_pi = 0.91893853320467274178;
constexpr double log_pi = 1.1447298858494001741;
// Below this exp(log p) is subnormal or 0 and loses relative precision.
constexpr double log_smallest_normal = -708.0;

// x with log Phi(x) = log_p < log_smallest_normal: Newton on log Phi, whose derivative
// phi(x)/Phi(x) is taken from the logarithms. Started at the asymptotic root of
// log Phi(x) ~ -x^2/2 - log(-x) - log(2 pi)/2, the iteration converges in a few steps.
double normal_lower_from_log(double log_p) {
  double x = -std::sqrt(-2 * log_p);
  x = -std::sqrt(-2 * log_p - 2 * std::log(-x) - 2 * half_log_two_pi);
  for (int i = 0; i < 50; ++i) {
    const double f = normal_log_cdf(x) - log_p;
    const double log_density = -0.5 * x * x - half_log_two_pi;
    const double slope = std::exp(log_density - normal_log_cdf(x));
    const double step = f / slope;
    x -= step;
    if (std::fabs(step) <= 1e-16 * std::fabs(x)) break;
  }
  return x;
}

// x < 0 with log T(x) = log_p < log_smallest_normal: Newton in y = log(-x), where the tail's
// logarithm is nearly linear (log T(x) ~ log K - nu log|x|). The start is that line through
// the tail's value at a point far out but still representable.
double student_lower_from_log(double log_p, double nu) {
  // A point where T is small but finite, to fix the line's intercept.
  const double y0 = std::fmax(1.0, (-log_smallest_normal * 0.5) / std::fmax(nu, 1.0));
  const double anchor = student_t_log_cdf(-std::exp(y0), nu);
  const double y = y0 + (anchor - log_p) / nu;
  if (y > 709.7) return -inf;
  // x is the iterate; each step of y is applied as a factor exp(-step), so that the last
  // steps change x by relative amounts without the rounding of exp(y) at large y.
  double x = -std::exp(y);
  for (int i = 0; i < 100; ++i) {
    const double log_t = student_t_log_cdf(x, nu);
    if (std::isinf(log_t)) return -inf;
    // d log T(-e^y) / dy = -e^y f(x) / T(x).
    const double slope = -std::exp(std::log(-x) + student_t_log_pdf(x, nu) - log_t);
    const double step = (log_t - log_p) / slope;
    x *= std::exp(-step);
    if (std::isinf(x)) return -inf;
    if (std::fabs(step) <= 1e-17) break;
  }
  return x;
}

// The lower-tail quantile from log p <= 0 for the normal (nu = inf) or t.
double lower_from_log(double log_p, double nu) {
  if (std::isnan(log_p) || std::isnan(nu) || log_p > 0 || !(nu > 0)) return nan;
  const bool normal = std::isinf(nu);
  if (log_p == -inf) return -inf;
  if (log_p == 0) return inf;
  if (log_p > log_half) {
    // Upper half: the other tail's probability 1 - p without cancellation.
    const double q = -std::expm1(log_p);
    return normal ? -normal_quantile(q) : -student_t_quantile(q, nu);
  }
  if (log_p >= log_smallest_normal) {
    const double p = std::exp(log_p);
    return normal ? normal_quantile(p) : student_t_quantile(p, nu);
  }
  return normal ? normal_lower_from_log(log_p) : student_lower_from_log(log_p, nu);
}

}  // namespace

double normal_log_pdf(double x) {
  if (std::isnan(x)) return x;
  return -0.5 * x * x - half_log_two_pi;
}

namespace student_density {

// log(Gamma((nu+1)/2) / (Gamma(nu/2) sqrt(nu pi))). Below nu = 8 the two log-gammas are below
// 2.2 and their difference loses about 1 eps of the result; above, the ratio
// Gamma(nu/2) / Gamma((nu+1)/2) avoids the cancellation.
double log_constant(double nu) {
  const double log_ratio = nu < 8
                               ? support::log_gamma((nu + 1) / 2) - support::log_gamma(nu / 2)
                               : -std::log(boost::math::tgamma_delta_ratio(nu / 2, 0.5, Quiet()));
  return log_ratio - 0.5 * (std::log(nu) + log_pi);
}

// log f(x) = log_c - (nu+1)/2 log(1 + x^2/nu), the last logarithm taken as 2 log|x| - log nu
// where x^2/nu overflows.
double log_pdf(double x, double nu, double log_c) {
  if (std::isinf(x)) return -inf;
  const double ratio = (x / nu) * x;
  const double log_kernel =
      std::isinf(ratio) ? 2 * std::log(std::fabs(x)) - std::log(nu) : std::log1p(ratio);
  return log_c - (nu + 1) / 2 * log_kernel;
}

}  // namespace student_density

double student_t_log_pdf(double x, double nu) {
  if (std::isnan(x) || std::isnan(nu) || !(nu > 0)) return nan;
  if (std::isinf(nu)) return normal_log_pdf(x);
  return student_density::log_pdf(x, nu, student_density::log_constant(nu));
}

double normal_quantile_from_log(double log_p, bool upper) {
  const double x = lower_from_log(log_p, inf);
  return upper ? -x : x;
}

double student_t_quantile_from_log(double log_p, double nu, bool upper) {
  const double x = lower_from_log(log_p, nu);
  return upper ? -x : x;
}

}  // namespace distributions
}  // namespace tavolimbra
