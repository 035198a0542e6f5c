// The chi-scale transform of a t problem in the tail. The probability of a t rectangle far
// out is carried by small (or large) chi scales R, where the prior transform of nu alone puts
// few points; there the logistic centre and scale are moved to the peak of
// log f_delta(delta) + sum_k log p_k(e^(delta/2)), delta = log R^2, p_k the interval probability
// of step k at scale R (ignoring the conditional means: a proxy that places the points; the
// weight stays exact, so the estimate stays unbiased).
#include <algorithm>
#include <cmath>

#include "lattice/lattice.hpp"
#include "numerics/normal.hpp"

namespace tavolimbra::lattice {
namespace {

// log P(l R <= Z <= u R) for a standard normal Z.
double log_interval(double l, double u, double r) {
  const double a = l * r, b = u * r;
  if (a > 0) return log_interval(-u, -l, r);  // the lower tail, by symmetry
  const double hi = numerics::normal_log_cdf(b), lo = numerics::normal_log_cdf(a);
  if (lo == -inf) return hi;
  return hi + std::log1p(-std::exp(std::min(0.0, lo - hi)));
}

// The proxy log density of delta (up to a constant).
double proxy(const Factor& f, const ScaleTransform& t, double delta) {
  const double g = std::expm1(delta) - delta;
  double h = -t.x * g;
  const double r = std::exp(0.5 * delta);
  for (std::size_t k = 0; k < f.rank; ++k) h += log_interval(f.lower[k], f.upper[k], r);
  return h;
}

}  // namespace

ScaleTransform tail_scale_transform(const Factor& f) {
  const ScaleTransform prior = scale_transform(f.nu);
  if (f.nu == inf || f.rank == 0 || !(prior.x >= 0.5)) return prior;
  // Only in the tail: at the prior's centre the proxy probability is below e^-8.
  const double at_centre = proxy(f, prior, prior.d0) + prior.x * (std::expm1(prior.d0) - prior.d0);
  if (!(at_centre < -8.0)) return prior;
  // The peak: a grid of step 1/2 over delta in [-400, 20], then golden sections.
  double best = prior.d0, best_h = proxy(f, prior, prior.d0);
  for (double d = -400.0; d <= 20.0; d += 0.5) {
    const double h = proxy(f, prior, d);
    if (h > best_h) {
      best_h = h;
      best = d;
    }
  }
  double lo = best - 0.5, hi = best + 0.5;
  constexpr double golden = 0.6180339887498949;
  for (int i = 0; i < 40; ++i) {
    const double m1 = hi - golden * (hi - lo), m2 = lo + golden * (hi - lo);
    if (proxy(f, prior, m1) > proxy(f, prior, m2))
      hi = m2;
    else
      lo = m1;
  }
  const double centre = 0.5 * (lo + hi);
  // The curvature there fixes the logistic scale (variance pi^2 s^2 / 3), widened by 3/2;
  // s >= 2/nu keeps the logistic tail heavier than the exponential left tail of delta.
  constexpr double step = 0.05, pi = 3.14159265358979323846;
  const double second = (proxy(f, prior, centre + step) - 2 * proxy(f, prior, centre) +
                         proxy(f, prior, centre - step)) /
                        (step * step);
  if (!(second < 0) || !std::isfinite(centre)) return prior;
  ScaleTransform t = prior;
  t.d0 = centre;
  t.s = std::max(2.0 / f.nu, 1.5 * std::sqrt(3.0 / -second) / pi);
  t.log_constant = prior.log_constant - std::log(prior.s) + std::log(t.s);
  return t;
}

}  // namespace tavolimbra::lattice
