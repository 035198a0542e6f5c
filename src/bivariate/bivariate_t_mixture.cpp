// Bivariate t rectangles as normal rectangles scaled by S = sqrt(W / nu), W chi-square with nu
// degrees of freedom, averaged over the law of x = log S by the trapezoid rule, for any real
// nu > 0 at a cost bounded independently of nu: from nu = 1 up, the weights' ratio over a
// grid that follows the density's width; below 1, where the law of x spreads over a range
// of order 1/nu, the limit s -> 0 is taken in closed form and only the departure from it,
// which vanishes outside a range fixed by the limits, is integrated.
#include <algorithm>
#include <cmath>
#include <limits>

#include "bivariate/bivariate_normal.hpp"
#include "bivariate/bivariate_t.hpp"
#include "support/log_gamma.hpp"

namespace tavolimbra {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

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

// The normal rectangle with its finite limits multiplied by s; small ones with relative
// accuracy.
struct Scaled {
  const double* lower;
  const double* upper;
  const int* kinds;
  double rho;
  bool relative;  // small rectangles with relative accuracy
  double operator()(double s) const {
    double l[2], u[2];
    for (int i = 0; i < 2; ++i) {
      l[i] = std::isinf(lower[i]) ? lower[i] : lower[i] * s;
      u[i] = std::isinf(upper[i]) ? upper[i] : upper[i] * s;
    }
    const double p = normal_rectangle(l, u, kinds, rho);
    // Below 1e-6 the quadrant sums' absolute error may exceed the requested relative one.
    if (relative && p < relative_below && std::fabs(rho) <= relative_rho_limit)
      return normal_rectangle_relative(l, u, kinds, rho);
    return p;
  }
};

constexpr int max_halvings = 8;

// nu >= 1: the trapezoid rule over the range where the density is above exp(-45) of its peak,
// as a ratio of the weighted sum of the normal rectangles to the sum of the weights (no
// normalising constant, and the rule's error in the weights cancels). The density is analytic
// and log-concave, so the rule converges geometrically: the step starts at the density's
// width 1/sqrt(2 nu) and halves (new nodes between the old) until two estimates agree within
// 1e-15. Nodes: about 35 per pass, whatever nu.
MixtureResult peaked(const Scaled& f, double nu) {
  constexpr double cut = 45;  // log of the density's range
  // Right of the peak phi(x) <= -x^2; on [-1, 0] phi(x) <= -x^2 / e^2 (phi'' = -2 e^(2x));
  // below -1 phi(x) < x + 1/2.
  const double x_max = std::sqrt(cut / nu);
  const double left = std::sqrt(cut * 0x1.d8e64b8d4ddadp+2 / nu);  // e^2 = 7.38905609893065
  double x_min = left <= 1 ? -left : -0.5 - cut / nu;
  // Limits of size L put the mass of a tail at S of about 1/L, where the density has fallen
  // to about L^-nu: the range reaches below that by the same e^-45 where the density is
  // representable there (nu log L <= 700, which bounds the nodes by about 745 sqrt(2 / nu)).
  double largest = 0;
  for (int i = 0; i < 2; ++i)
    for (const double v : {f.lower[i], f.upper[i]})
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  if (f.relative && largest > 1 && nu * std::log(largest) <= 700)
    x_min = std::min(x_min, -std::log(largest) - 1 - cut / nu);
  double h = 1 / std::sqrt(2 * nu);
  if (h > 1) h = 1;
  double weights = 0, weighted = 0;
  auto add = [&](double x) {
    const double w = std::exp(log_scale_density(x, nu));
    weights += w;
    weighted += w * f(std::exp(x));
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
  return {estimate, difference};
}

// nu < 1: P = f(0) + E[f(S) - f(0)], with f(0) the limit of the rectangle as s -> 0 (each
// finite limit becomes 0 on its own side; a variable with two finite limits leaves an empty
// interval) and the expectation against the normalised density of x = log S,
//   w(x) = 2 a^a / Gamma(a) exp(nu x - a e^(2x)),  a = nu / 2.
// f(e^x) - f(0) is below e^x L / sqrt(2 pi) per finite limit of largest size L, so the
// integrand falls as e^((1 + nu) x) to the left of -log L; w falls double-exponentially to the
// right of x = log(90 / nu) / 2. The trapezoid rule between those ends (where the integrand
// is below 1e-19 of its size) converges geometrically, from the step 1/2, halving; the range
// is at most a few hundred units of x, whatever nu.
MixtureResult spread(const Scaled& f, double nu) {
  const double a = nu / 2;
  double largest = 0;
  for (int i = 0; i < 2; ++i)
    for (const double v : {f.lower[i], f.upper[i]})
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  const double f0 = f(0.0);
  if (largest == 0) return {f0, 0.0};
  const double x_min = -std::log(largest) - 45;
  const double x_max = 0.5 * std::log((45 + 2 * std::fabs(nu * x_min)) / a) + 1;
  const double log_c = std::log(2.0) + a * std::log(a) - support::log_gamma(a);
  auto g = [&](double x) {
    const double w = std::exp(log_c + nu * x - a * std::exp(2 * x));
    return w == 0 ? 0.0 : w * (f(std::exp(x)) - f0);
  };
  double h = 0.5;
  auto first = [&] { return static_cast<long>(std::ceil(x_min / h)); };
  auto last = [&] { return static_cast<long>(std::floor(x_max / h)); };
  double sum = 0;
  for (long k = first(); k <= last(); ++k) sum += g(k * h);
  double estimate = f0 + sum * h;
  double difference = 1.0;
  for (int halving = 0; halving < max_halvings; ++halving) {
    h /= 2;
    for (long k = first(); k <= last(); ++k)
      if (k % 2 != 0) sum += g(k * h);
    const double finer = f0 + sum * h;
    difference = std::fabs(finer - estimate);
    estimate = finer;
    if (halving >= 1 && difference <= 1e-15) break;
  }
  return {estimate, difference};
}

}  // namespace

MixtureResult t_rectangle_mixture(double nu, const double* lower, const double* upper,
                                  const int* kinds, double rho) {
  // Only the limits that a variable's kind makes finite are read (negative: none; 2: both;
  // other even codes: the upper one; odd codes: the lower one); the others stay infinite, so
  // that they neither reach the rectangle nor widen the range of the scale.
  double lo[2], up[2];
  for (int i = 0; i < 2; ++i) {
    const int k = kinds[i];
    const bool has_lower = k == 2 || (k >= 0 && k % 2 == 1);
    const bool has_upper = k == 2 || (k >= 0 && k % 2 == 0);
    lo[i] = has_lower ? lower[i] : -inf;
    up[i] = has_upper ? upper[i] : inf;
  }
  // A first pass with the quadrant sums; a small result is computed again with the
  // rectangles of relative accuracy and the range that reaches the tail's mass.
  Scaled f{lo, up, kinds, rho, false};
  const MixtureResult first = nu >= 1 ? peaked(f, nu) : spread(f, nu);
  if (!(first.value < relative_below)) return first;
  f.relative = true;
  return nu >= 1 ? peaked(f, nu) : spread(f, nu);
}

}  // namespace tavolimbra
