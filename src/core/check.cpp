// Cheap independent bounds of a rectangle probability from its univariate marginals p_i:
// P <= min p_i and P >= 1 - sum (1 - p_i) (Frechet), and P >= prod p_i for one-sided limits of
// one orientation with non-negative correlations (Slepian; for t also all limits of one sign,
// by the association of the functions Phi(b_i R) of the chi scale R). A driver's answer whose
// error interval misses them is not converged; and for small normal probabilities asked to a
// relative tolerance, the minimax-tilted estimator of log P.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/internal.hpp"
#include "tilting/tilting.hpp"

namespace tavolimbra {
namespace core {

namespace {

// No negative correlation, without forming a matrix the problem does not store: none for
// independent variables, loadings of one sign for one factor.
bool nonnegative_correlations(const Problem& problem) {
  const std::size_t n = problem.dimension();
  if (problem.is_diagonal()) return true;
  if (problem.factor_count() == 1) {
    const auto l = problem.loadings();
    return std::all_of(l.begin(), l.end(), [](double x) { return x >= 0; }) ||
           std::all_of(l.begin(), l.end(), [](double x) { return x <= 0; });
  }
  if (n > max_dense_dimension) return false;  // not formed: no claim
  const auto cov = problem.cov();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (cov[i * n + j] < 0) return false;
  return true;
}

}  // namespace

Bounds marginal_bounds(const Problem& problem) {
  Bounds b;
  const std::size_t n = problem.dimension();
  const auto lower = problem.lower(), upper = problem.upper(), mean = problem.mean();
  const double nu = problem.degrees_of_freedom();
  double least = 1.0, product = 1.0, complements = 0.0;
  bool upper_only = true, lower_only = true, negative_side = true, positive_side = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (lower[i] == -inf && upper[i] == inf) continue;
    const double s = std::sqrt(problem.variance(i));
    // p_i and 1 - p_i, each without cancellation where it is small, and a bound of the
    // rounding of p_i (a difference of two tail probabilities, each within a few ulps).
    double p = 0.0, q = 0.0, e = 0.0;
    if (!(lower[i] < upper[i])) {
      p = 0.0;  // an interval of no width is empty, even around a constant
      q = 1.0;
    } else if (s == 0) {
      p = lower[i] <= mean[i] && mean[i] <= upper[i] ? 1.0 : 0.0;
      q = 1.0 - p;
    } else {
      const double l = (lower[i] - mean[i]) / s, u = (upper[i] - mean[i]) / s;
      if (!(l < u)) {
        p = 0.0;
        q = 1.0;
      } else {
        const double below = student_t_cdf(l, nu), above = student_t_sf(u, nu);
        const double outer = l > 0 ? student_t_sf(l, nu) : student_t_cdf(u, nu);
        const double inner = l > 0 ? above : below;
        p = std::max(outer - inner, 0.0);
        e = 0x1p-49 * (outer + inner);
        q = below + above;
      }
      if (l != -inf) upper_only = false;
      if (u != inf) lower_only = false;
      const double edge = l == -inf ? u : l;
      if (edge > 0) negative_side = false;
      if (edge < 0) positive_side = false;
    }
    least = std::min(least, p + e);
    product *= std::max(0.0, p - e);
    complements += q;
  }
  // The marginals are within a few units in the last place; the bounds are widened by that.
  constexpr double slack = 1e-14;
  b.upper = std::min(1.0, least * (1 + slack));
  b.lower = std::max(0.0, 1.0 - complements - slack);
  const bool one_sign = problem.is_normal() || negative_side || positive_side;
  if ((upper_only || lower_only) && one_sign && nonnegative_correlations(problem))
    b.lower = std::max(b.lower, product * (1 - slack * static_cast<double>(n)));
  return b;
}

Result checked(Result r, const Problem& problem) {
  const Bounds b = marginal_bounds(problem);
  if (r.value - r.error <= b.upper && r.value + r.error >= b.lower) return r;
  // The answer's error interval misses the bounds: the answer is only known to lie between
  // them.
  r.value = 0.5 * b.lower + 0.5 * b.upper;
  r.error = 0.5 * b.upper - 0.5 * b.lower;
  r.status = Status::budget_exhausted;
  return r;
}

std::optional<Result> tilted_probability(const Problem& problem, const Options& options) {
  if (!problem.is_normal() || options.rel_tol <= 0) return std::nullopt;
  // Only small probabilities: where the absolute tolerance would decide, the lattice
  // driver's absolute error is the cheaper answer.
  const Bounds b = marginal_bounds(problem);
  if (!(b.upper < 0.1) || options.abs_tol >= options.rel_tol * b.upper) return std::nullopt;
  const std::size_t n = problem.dimension();
  const auto lo = problem.lower(), up = problem.upper(), mu = problem.mean();
  std::vector<double> a(n), c(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = lo[i] - mu[i];
    c[i] = up[i] - mu[i];
  }
  const tilting::Factor f = tilting::factorize(a, c, problem.cov());
  if (f.singular) return std::nullopt;
  tilting::Tilt t = tilting::solve_tilt(f);
  if (!t.solved) std::fill(t.mu.begin(), t.mu.end(), 0.0);
  tilting::EstimateOptions eo;
  if (options.max_evaluations < 8 * static_cast<std::int64_t>(eo.shifts)) return std::nullopt;
  eo.log_tolerance = options.rel_tol;
  eo.max_evaluations = options.max_evaluations;
  eo.seed = options.seed;
  eo.threads = options.threads;
  eo.interrupt = &options.interrupt;
  const tilting::Estimate e = tilting::estimate_log(f, t, eo);
  Result r;
  r.value = std::exp(e.log_value);
  // The larger side of the log-scale error, as a bound on P's absolute error.
  r.error = r.value * std::expm1(e.log_error);
  if (r.value == 0.0) r.error = std::max(r.error, b.upper);
  r.status = e.converged ? Status::converged : Status::budget_exhausted;
  r.evaluations = e.evaluations;
  r.method = Method::lattice;
  return r;
}

}  // namespace core
}  // namespace tavolimbra
