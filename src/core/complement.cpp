// complement(): 1 - P(lower <= X <= upper), the probability that some variable leaves its
// interval. Where the rectangle factors into univariate intervals (one variable with finite
// limits, or normal variables without correlation between those with finite limits) it is
// exact to rounding: each interval's complement q_i is a sum of two tails, each computed in
// its own tail, and 1 - prod(1 - q_i) is -expm1(sum log1p(-q_i)), so a complement of 1e-24
// keeps its digits. Otherwise it is 1 - P from probability(), with P's error, tightened once
// when a relative tolerance asks for more than the first estimate gives.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/internal.hpp"

namespace tavolimbra {
namespace {

// Tails of one univariate interval, each a few units in the last place (see direct.cpp).
constexpr double tail_relative_bound = 32 * 0x1p-52;

// Whether the variables with a finite limit (and a positive variance) are independent: a
// normal problem whose matrix has no correlation between them, or a single one of them
// (for t the shared scale makes uncorrelated variables dependent).
bool factors(const Problem& problem, const std::vector<std::size_t>& active) {
  if (active.size() <= 1) return true;
  if (!problem.is_normal()) return false;
  const std::size_t n = problem.dimension();
  const auto cov = problem.cov();
  for (std::size_t a = 0; a < active.size(); ++a)
    for (std::size_t b = 0; b < a; ++b)
      if (cov[active[a] * n + active[b]] != 0) return false;
  return true;
}

Result exact(double value, double error) {
  Result r;
  r.value = std::clamp(value, 0.0, 1.0);
  r.error = error;
  r.status = Status::converged;
  r.evaluations = 0;
  r.method = Method::direct;
  return r;
}

}  // namespace

Result complement(const Problem& problem, const Options& options) {
  core::check_options(options);
  if (problem.is_empty()) return exact(1.0, 0.0);
  const std::size_t n = problem.dimension();
  const auto lower = problem.lower(), upper = problem.upper(), cov = problem.cov(),
             mean = problem.mean();
  const double nu = problem.degrees_of_freedom();
  std::vector<std::size_t> active;
  for (std::size_t i = 0; i < n; ++i) {
    if (lower[i] == -inf && upper[i] == inf) continue;
    if (cov[i * n + i] == 0) {
      // A constant outside its interval leaves it surely.
      if (!(lower[i] <= mean[i] && mean[i] <= upper[i])) return exact(1.0, 0.0);
      continue;
    }
    active.push_back(i);
  }
  if (factors(problem, active)) {
    double log_inside = 0.0;
    double bound = 0.0;
    for (const std::size_t i : active) {
      const double sigma = std::sqrt(cov[i * n + i]);
      const double l = (lower[i] - mean[i]) / sigma;
      const double u = (upper[i] - mean[i]) / sigma;
      if (!(l < u)) return exact(1.0, 0.0);
      const double below = l == -inf ? 0.0 : student_t_cdf(l, nu);
      const double above = u == inf ? 0.0 : student_t_sf(u, nu);
      const double q = std::min(1.0, below + above);
      log_inside += std::log1p(-q);
      bound += tail_relative_bound * q;
    }
    const double value = -std::expm1(log_inside);
    // The tails' relative bounds carry over to the complement (each q_i enters 1 - prod to
    // first order with weight at most 1), plus the rounding of the sums.
    return exact(value, bound + 8 * 0x1p-52 * value);
  }

  // 1 - P with P's error. A relative tolerance on the complement needs P to an absolute
  // accuracy of rel_tol (1 - P): a first estimate within rel_tol tells how small 1 - P is.
  const auto run = [&](double abs_tol) {
    Options o;
    o.abs_tol = abs_tol;
    o.rel_tol = 0.0;
    o.max_evaluations = options.max_evaluations;
    o.method = options.method;
    o.threads = options.threads;
    o.seed = options.seed;
    o.interrupt = options.interrupt;
    Result p = probability(problem, o);
    Result c = p;
    c.value = std::clamp(1.0 - p.value, 0.0, 1.0);
    c.error = p.error + std::fabs((1.0 - p.value) - c.value);
    return c;
  };
  const auto tolerance = [&](const Result& c) {
    return std::max(options.abs_tol, options.rel_tol * c.value);
  };
  Result c = run(std::max(options.abs_tol, options.rel_tol));
  if (c.error > tolerance(c)) {
    const double tighter = tolerance(c) / 2;
    if (tighter < std::max(options.abs_tol, options.rel_tol)) {
      const std::int64_t spent = c.evaluations;
      c = run(tighter);
      c.evaluations += spent;
    }
  }
  c.status = c.status == Status::converged && c.error <= tolerance(c) ? Status::converged
                                                                      : Status::budget_exhausted;
  return c;
}

}  // namespace tavolimbra
