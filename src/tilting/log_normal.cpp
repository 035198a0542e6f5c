// The standard normal on the log scale, on the numerics layer's scalar family (full relative
// accuracy in the lower tail, log Phi also where Phi underflows), Gauss-Legendre on narrow
// intervals, and reflection so that every difference of Phi values is taken in the lower
// tail where it does not cancel.
#include "tilting/log_normal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bivariate/gauss_legendre_table.hpp"
#include "numerics/normal.hpp"

namespace tavolimbra::tilting {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double log_sqrt_2pi = 0.91893853320467274178;  // log(2 pi) / 2
// Below this Phi(x) (about 5.7e-300) nears the end of the normal doubles; the quantile and
// the sampler work on the log scale there.
constexpr double series_start = -37.0;
// exp(-690.7755) = 1e-300: the rational quantile works on doubles above this.
constexpr double log_quantile_direct = -690.7755;

// Phi(x) for x <= 0 (callers mirror the upper tail), accurate relative to its own size.
double lower_tail(double x) { return numerics::normal_cdf(x); }

// Phi^{-1}(p) for 0 < p <= 1/2, and its mirror for an upper-tail probability q = 1 - p.
double quantile_lower(double p) { return numerics::normal_quantile(p); }
double quantile_upper(double q) { return numerics::normal_quantile_sf(q); }

}  // namespace

double log_normal_density(double x) { return -0.5 * x * x - log_sqrt_2pi; }

double log_normal_cdf(double x) { return numerics::normal_log_cdf(x); }

double log_normal_interval(double a, double b) { return numerics::normal_log_interval(a, b); }

double normal_quantile_from_log(double log_p) {
  if (std::isnan(log_p)) return log_p;
  if (log_p >= 0.0) return inf;
  if (log_p == -inf) return -inf;
  if (log_p > log_quantile_direct) {
    const double p = std::exp(log_p);
    return p <= 0.5 ? quantile_lower(p) : quantile_upper(-std::expm1(log_p));
  }
  // Far lower tail: log Phi(x) = -x^2/2 - log(-x) - log(2 pi)/2 + O(1/x^2) gives a start,
  // then Newton steps on log Phi(x) - log_p, whose slope phi/Phi ~ -x is never small here.
  double x = -std::sqrt(-2.0 * log_p);
  for (int k = 0; k < 3; ++k) x = -std::sqrt(-2.0 * (log_p + std::log(-x) + log_sqrt_2pi));
  for (int k = 0; k < 4; ++k) {
    const double lc = log_normal_cdf(x);
    const double step = (lc - log_p) / std::exp(log_normal_density(x) - lc);
    x -= step;
    if (std::fabs(step) <= 1e-15 * std::fabs(x)) break;
  }
  return x;
}

double truncated_normal_quantile(double a, double b, double u, double* log_mass) {
  if (a > 0.0) {
    const double x = -truncated_normal_quantile(-b, -a, 1.0 - u, log_mass);
    return std::clamp(x, a, b);
  }
  double lm, x;
  const double w = b - a, m = a + 0.5 * w;
  const bool narrow = w * (std::fabs(m) + 1.0) <= 1.0;
  if (!(a < b)) {
    lm = a == b ? -inf : std::numeric_limits<double>::quiet_NaN();
    x = a;
  } else if (b <= 0.0 && b >= series_start) {
    // Both ends in the lower tail where Phi is a normal double: Phi(b) - Phi(a) cancels only
    // for narrow intervals, whose mass comes from the quadrature.
    const double pa = a == -inf ? 0.0 : lower_tail(a), pb = lower_tail(b);
    lm = narrow ? log_normal_interval(a, b) : std::log(pb - pa);
    x = quantile_lower(pa + u * (pb - pa));
  } else if (b <= 0.0) {
    // Far tail: log Phi(a) + u (Phi(b) - Phi(a)) = log Phi(b) + log(r + u (1 - r)) with
    // r = Phi(a)/Phi(b).
    lm = log_normal_interval(a, b);
    const double lb = log_normal_cdf(b);
    const double d = log_normal_cdf(a) - lb;
    x = normal_quantile_from_log(lb + std::log(std::exp(d) - u * std::expm1(d)));
  } else {
    // a < 0 < b: the two excluded tails, at most about 0.84 together unless narrow
    const double pa = a == -inf ? 0.0 : lower_tail(a), pb = b == inf ? 0.0 : lower_tail(-b);
    const double mass = narrow ? std::exp(log_normal_interval(a, b)) : 1.0 - (pa + pb);
    lm = narrow ? std::log(mass) : std::log1p(-(pa + pb));
    const double p = pa + u * mass;
    x = p <= 0.5 ? quantile_lower(p) : quantile_upper(pb + (1.0 - u) * mass);
  }
  if (log_mass) *log_mass = lm;
  return std::clamp(x, a, b);
}

TruncatedMoments truncated_normal_moments(double a, double b, double log_mass) {
  const double w = b - a;
  const double m = a + 0.5 * w;
  if (w * (std::fabs(m) + 1.0) <= 1.0) {
    // Narrow: phi(a) - phi(b) would cancel; take the moments about the midpoint by the same
    // Gauss-Legendre rule as the mass.
    const double h = 0.5 * w;
    double m0 = 0.0, m1 = 0.0, m2 = 0.0;
    for (int k = 0; k < gauss_legendre::points12; ++k) {
      const double s = gauss_legendre::nodes12[k];
      const double lo = std::exp(-h * s * (m + 0.5 * h * s));  // at m + h s (s < 0)
      const double hi = std::exp(h * s * (m - 0.5 * h * s));   // at m - h s
      const double g = gauss_legendre::weights12[k];
      m0 += g * (lo + hi);
      m1 += g * h * s * (lo - hi);
      m2 += g * h * h * s * s * (lo + hi);
    }
    const double shift = m1 / m0;
    return {m + shift, std::clamp(1.0 - (m2 / m0 - shift * shift), 0.0, 1.0)};
  }
  // phi(x)/mass and x phi(x)/mass, both 0 at an infinite end
  const double ra = std::isinf(a) ? 0.0 : std::exp(log_normal_density(a) - log_mass);
  const double rb = std::isinf(b) ? 0.0 : std::exp(log_normal_density(b) - log_mass);
  const double mean = ra - rb;
  const double xa = std::isinf(a) ? 0.0 : a * ra;
  const double xb = std::isinf(b) ? 0.0 : b * rb;
  // 1 - variance of a truncated normal lies in [0, 1]
  return {mean, std::clamp(mean * mean - (xa - xb), 0.0, 1.0)};
}

}  // namespace tavolimbra::tilting
