// Bivariate normal rectangles with relative accuracy, for the tails where the quadrant sums'
// absolute error (about 1e-15) exceeds the probability's own size: the conditional form
//   P = int_a^b phi(x) D(x) dx,  D(x) = P(c <= rho x + sqrt(1 - rho^2) Z <= d),
// whose integrand is positive and log-concave, integrated by adaptive Gauss-Kronrod around its
// mode (found on the logarithm) between the points where it has fallen by e^-50, with a
// relative tolerance. Every factor is evaluated in the tail where it does not cancel.
#include <algorithm>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <cmath>
#include <limits>

#include "bivariate/bivariate_normal.hpp"

namespace tavolimbra {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double half_log_two_pi = 0.91893853320467274178;
constexpr double inv_sqrt2 = 0.70710678118654752440;

// log Phi(z): from erfc down to -30, below that the asymptotic series of the Mills ratio.
double log_phi(double z) {
  if (z == -inf) return -inf;
  if (z > 0) return std::log1p(-0.5 * std::erfc(z * inv_sqrt2));
  if (z > -30) return std::log(0.5 * std::erfc(-z * inv_sqrt2));
  const double y = 1 / (z * z);
  double term = 1, sum = 1;
  for (int k = 1; k < 40; ++k) {
    const double next = -term * (2 * k - 1) * y;
    if (std::fabs(next) >= std::fabs(term)) break;
    term = next;
    sum += term;
    if (std::fabs(term) < 1e-17 * sum) break;
  }
  return -0.5 * z * z - std::log(-z) - half_log_two_pi + std::log(sum);
}

// log P(lo <= Z <= hi) for lo < hi, taken in the lower tail when the interval lies below the
// median's far side and mirrored otherwise, so that the difference never cancels needlessly.
double log_interval(double lo, double hi) {
  if (lo + hi > 0) return log_interval(-hi, -lo);
  const double upper = log_phi(hi);
  // An interval beyond the doubles' reach (limits near 1e300) has no mass to subtract from.
  if (lo == -inf || upper == -inf) return upper;
  const double lower = log_phi(lo);
  return upper + std::log1p(-std::exp(lower - upper));
}

}  // namespace

double normal_rectangle_relative(const double* lower, const double* upper, const int* kinds,
                                 double rho) {
  double lo[2], hi[2];
  for (int i = 0; i < 2; ++i) {
    lo[i] = (kinds[i] == 1 || kinds[i] == 2) ? lower[i] : -inf;
    hi[i] = (kinds[i] == 0 || kinds[i] == 2) ? upper[i] : inf;
    if (!(lo[i] < hi[i])) return 0.0;
  }
  // The outer variable is the first, clipped to [-40, 40] where its density has not
  // underflowed (beyond, P itself is below the doubles).
  const int v = 0;
  const int w = 1 - v;
  const double r = std::sqrt((1 - rho) * (1 + rho));
  const double a = std::max(lo[v], -40.0);
  const double b = std::min(hi[v], 40.0);
  if (!(a < b)) return 0.0;
  auto log_g = [&](double x) {
    const double c = lo[w] == -inf ? -inf : (lo[w] - rho * x) / r;
    const double d = hi[w] == inf ? inf : (hi[w] - rho * x) / r;
    return -0.5 * x * x - half_log_two_pi + log_interval(c, d);
  };
  // The mode of the log-concave integrand on [a, b] by golden-section search.
  double left = a, right = b;
  constexpr double golden = 0.6180339887498949;
  double x1 = right - golden * (right - left), x2 = left + golden * (right - left);
  double f1 = log_g(x1), f2 = log_g(x2);
  for (int i = 0; i < 200 && right - left > 1e-9 * (1 + std::fabs(left)); ++i) {
    if (f1 < f2) {
      left = x1;
      x1 = x2;
      f1 = f2;
      x2 = left + golden * (right - left);
      f2 = log_g(x2);
    } else {
      right = x2;
      x2 = x1;
      f2 = f1;
      x1 = right - golden * (right - left);
      f1 = log_g(x1);
    }
  }
  double mode = 0.5 * (left + right);
  double peak = log_g(mode);
  for (const double end : {a, b})
    if (const double at = log_g(end); at > peak) {
      mode = end;
      peak = at;
    }
  if (peak == -inf) return 0.0;
  // Where the integrand has fallen by e^-50 on each side: steps that double from 1e-3.
  auto reach = [&](double direction, double limit) {
    double step = 1e-3, x = mode;
    while (true) {
      const double next = mode + direction * step;
      if ((direction < 0 && next <= limit) || (direction > 0 && next >= limit)) return limit;
      x = next;
      if (log_g(x) < peak - 50) return x;
      step *= 2;
    }
  };
  const double from = reach(-1, a);
  const double to = reach(1, b);
  auto g = [&](double x) { return std::exp(log_g(x) - peak); };
  double error = 0;
  const double integral =
      boost::math::quadrature::gauss_kronrod<double, 31>::integrate(g, from, to, 8, 1e-13, &error);
  return std::exp(peak) * integral;
}

}  // namespace tavolimbra
