// The scalar normal distribution with full relative accuracy in both tails. Phi is the C
// library's erfc at -x / sqrt(2), with the rounding of that product carried as a first-order
// correction, so that deep in the lower tail (where a relative change d of the argument costs
// about x^2 d of the result) nothing is lost; log Phi switches to the asymptotic series of the
// Mills ratio where Phi nears underflow; the quantile is Boost.Math's (erfc_inv, accurate to
// about one eps in double). Logarithms never pass through an underflowed probability.
#include "numerics/normal.hpp"

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <limits>

#include "bivariate/gauss_legendre_table.hpp"
#include "univariate/quiet_policy.hpp"

namespace tavolimbra::numerics {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Domain errors give NaN and overflows the infinity; nothing throws. Doubles are not promoted
// to long double: the quantile keeps its accuracy without (within 1 eps on the tests'
// references) and is several times faster. The density is taken in long double.
using Policy = ignore_errors_policy;
// Without promoting doubles to long double: several times faster where double precision
// keeps the accuracy.
using FastPolicy = ignore_errors_double_policy;
using Normal = boost::math::normal_distribution<double, FastPolicy>;
using NormalLong = boost::math::normal_distribution<long double, Policy>;

constexpr double half_log_two_pi = 0.91893853320467274178;  // log(2 pi) / 2
// 1/sqrt(2) as the double nearest to it and the rounding error of that double (mpmath).
constexpr double inv_sqrt2_hi = 0x1.6a09e667f3bcdp-1;    // 0.7071067811865476
constexpr double inv_sqrt2_lo = -0x1.bdd3413b26456p-55;  // -4.833646656726457e-17
constexpr double two_over_sqrt_pi = 1.1283791670955126;  // 2/sqrt(pi)

// erfc(w_hi + w_lo) for a small w_lo: erfc(w_hi) - w_lo * 2/sqrt(pi) * exp(-w_hi^2), the
// first-order Taylor step; the next term is below w_lo^2 * w_hi relative, far below eps.
double erfc_split(double w_hi, double w_lo) {
  return std::erfc(w_hi) - w_lo * two_over_sqrt_pi * std::exp(-w_hi * w_hi);
}

// Phi(x) for x <= 0: erfc(-x / sqrt(2)) / 2 with -x / sqrt(2) as hi + lo, exact to about
// 2^-105 relative.
double lower_tail(double x) {
  const double hi = -x * inv_sqrt2_hi;
  const double lo = std::fma(-x, inv_sqrt2_hi, -hi) - x * inv_sqrt2_lo;
  return 0.5 * erfc_split(hi, lo);
}

// log Phi(x) for x far in the lower tail (x <= -30, where Phi is below 5e-198): the
// asymptotic series of the Mills ratio, Phi(x) = phi(x)/|x| (1 - 1/x^2 + 3/x^4 - ...),
// summed while its terms decrease; at x = -30 the tenth term is below 1e-25.
double log_lower_tail_series(double x) {
  const double y = 1 / (x * x);
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 40; ++k) {
    const double next = -term * (2 * k - 1) * y;
    if (std::fabs(next) >= std::fabs(term)) break;
    term = next;
    sum += term;
    if (std::fabs(term) < 1e-17 * sum) break;
  }
  return -0.5 * x * x - std::log(-x) - half_log_two_pi + std::log(sum);
}

// An interval in the upper tail (a > 0) mirrored into the lower one, where Phi keeps its
// relative accuracy.
void mirror_upper_tail(double& a, double& b) {
  if (a > 0.0) {
    const double t = a;
    a = -b;
    b = -t;
  }
}

}  // namespace

double normal_pdf(double x) {
  if (std::isnan(x)) return x;
  return static_cast<double>(boost::math::pdf(NormalLong(), static_cast<long double>(x)));
}

double normal_cdf(double x) {
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return x > 0 ? 1.0 : 0.0;
  // Above the median 1 - Phi(-x): the C library's erfc of a negative argument is 2 minus a
  // rounded value, which costs up to one ulp here, where the subtraction costs half.
  if (x > 0) return 1.0 - lower_tail(-x);
  return lower_tail(x);
}

double normal_sf(double x) {
  if (std::isnan(x)) return x;
  return normal_cdf(-x);
}

double normal_log_cdf(double x) {
  if (std::isnan(x)) return x;
  if (x > 0) return std::log1p(-normal_sf(x));
  if (x > -30) return std::log(normal_cdf(x));
  if (x == -inf) return -inf;
  return log_lower_tail_series(x);
}

double normal_log_sf(double x) { return normal_log_cdf(-x); }

bool normal_interval_is_narrow(double a, double b, double limit) {
  const double w = b - a;
  const double m = a + 0.5 * w;
  return w * (std::fabs(m) + 1.0) <= limit;
}

double normal_narrow_interval_ratio(double a, double b) {
  const double w = b - a;
  const double m = a + 0.5 * w;
  const double h = 0.5 * w;
  double sum = 0.0;
  for (int k = 0; k < gauss_legendre::points12; ++k) {
    const double s = gauss_legendre::nodes12[k];
    sum += gauss_legendre::weights12[k] *
           (std::exp(-h * s * (m + 0.5 * h * s)) + std::exp(h * s * (m - 0.5 * h * s)));
  }
  return h * sum;
}

double normal_interval(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (!(a < b)) return 0.0;
  mirror_upper_tail(a, b);
  if (normal_interval_is_narrow(a, b)) {
    const double m = a + 0.5 * (b - a);
    return normal_narrow_interval_ratio(a, b) * normal_pdf(m);
  }
  // b <= 0: Phi(a) / Phi(b) is below about e^-1 here, so at most a bit or two cancel; and
  // a < 0 < b: the two excluded tails, taken whole.
  if (b <= 0.0) return normal_cdf(b) - normal_cdf(a);
  return 1.0 - (normal_cdf(a) + normal_cdf(-b));
}

double normal_log_interval(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (!(a < b)) return -inf;
  mirror_upper_tail(a, b);
  if (normal_interval_is_narrow(a, b)) {
    const double m = a + 0.5 * (b - a);
    return std::log(normal_narrow_interval_ratio(a, b)) + (-0.5 * m * m - half_log_two_pi);
  }
  if (b <= 0.0) {
    const double lb = normal_log_cdf(b);
    const double la = normal_log_cdf(a);
    if (la == -inf) return lb;
    return lb + std::log(-std::expm1(la - lb));
  }
  // a < 0 < b and the interval is wide: the two excluded tails are at most about 0.84.
  return std::log1p(-(normal_cdf(a) + normal_cdf(-b)));
}

double normal_quantile(double p) {
  if (std::isnan(p) || p < 0 || p > 1) return std::numeric_limits<double>::quiet_NaN();
  if (p == 0) return -inf;
  if (p == 1) return inf;
  return boost::math::quantile(Normal(), p);
}

double normal_quantile_sf(double q) {
  if (std::isnan(q) || q < 0 || q > 1) return std::numeric_limits<double>::quiet_NaN();
  return -normal_quantile(q);
}

}  // namespace tavolimbra::numerics
