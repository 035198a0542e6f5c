// log P for the C++ interface: minimax-tilted quasi-random sampling for normal problems with
// a non-singular matrix, exact sums of logs for one variable or independent variables, and
// the log of the probability() estimate (with its relative error) for the others.
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/internal.hpp"
#include "structure/structure.hpp"
#include "tavolimbra/tavolimbra.hpp"
#include "tilting/log_normal.hpp"
#include "tilting/tilting.hpp"

namespace tavolimbra {
namespace {

// The error of log P from a relative error r of P: the larger side, -log(1 - r).
double log_error_from_relative(double r) { return r < 1.0 ? -std::log1p(-r) : inf; }

void set_value(LogResult& r, bool positive = true) {
  // exp(log P) below the smallest normal double counts as an underflow: the value is 0 and
  // only the logarithm carries the answer.
  if (positive && r.log_value < std::log(DBL_MIN)) {
    // A log of -inf here comes from a positive P whose logarithm is below -DBL_MAX (limits
    // like -1e200): the value and the log both underflow.
    r.value = 0.0;
    r.underflow = true;
  } else {
    r.value = std::exp(r.log_value);
  }
}

bool is_diagonal(const Problem& p) {
  if (!p.is_diagonal()) return false;
  for (std::size_t i = 0; i < p.dimension(); ++i)
    if (!(p.variance(i) > 0.0)) return false;
  return true;
}

}  // namespace

LogResult log_probability(const Problem& problem, const Options& options) {
  core::check_options(options);
  LogResult r;
  if (problem.is_empty()) {
    r.log_value = -inf;
    return r;
  }
  const std::size_t n = problem.dimension();
  const auto lo = problem.lower(), up = problem.upper(), mu = problem.mean();
  std::vector<double> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = lo[i] - mu[i];
    b[i] = up[i] - mu[i];
  }
  // The log scale's own tolerance: abs_tol bounds the error of log P, rel_tol the relative
  // error of P, which to first order is the same quantity.
  const double log_tol = std::max(options.abs_tol, options.rel_tol);

  if (problem.is_normal() && is_diagonal(problem)) {
    r.log_value = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double s = std::sqrt(problem.variance(i));
      r.log_value += tilting::log_normal_interval(a[i] / s, b[i] / s);
    }
    set_value(r);
    return r;
  }
  // A factor model above the cap on dense matrices: its deterministic factor integral.
  if (n > max_dense_dimension)
    if (auto structured = structure::log_probability(problem, options)) return *structured;
  if (problem.is_normal()) {
    const tilting::Factor f = tilting::factorize(a, b, problem.cov(), &options.interrupt);
    if (!f.singular) {
      tilting::Tilt t = tilting::solve_tilt(f, &options.interrupt);
      // Any tilt gives an unbiased estimate; one that Newton's method did not settle is
      // replaced by none, the plain conditioned integrand.
      if (!t.solved) std::fill(t.mu.begin(), t.mu.end(), 0.0);
      tilting::EstimateOptions eo;
      // The smallest first pass is 8 points per shift.
      const std::int64_t least = 8 * static_cast<std::int64_t>(eo.shifts);
      if (options.max_evaluations < least)
        throw InvalidArgument("max_evaluations", {},
                              "must allow one pass of " + std::to_string(least) + " points (got " +
                                  std::to_string(options.max_evaluations) + ")");
      eo.log_tolerance = log_tol;
      eo.max_evaluations = options.max_evaluations;
      eo.seed = options.seed;
      eo.threads = options.threads;
      eo.interrupt = &options.interrupt;
      const tilting::Estimate e = tilting::estimate_log(f, t, eo);
      r.log_value = e.log_value;
      r.log_error = e.log_error;
      r.status = e.converged ? Status::converged : Status::budget_exhausted;
      r.evaluations = e.evaluations;
      r.method = Method::lattice;
      set_value(r);
      return r;
    }
  }
  // Student t and singular matrices: the factor integral of independent t variables and
  // factor models, otherwise the log of the probability estimate, asked for the same
  // relative accuracy.
  // A factor integral that did not converge (a far tail whose bound it could not close)
  // leaves the answer to the probability estimate below, whose own check stands behind it.
  if (auto structured = structure::log_probability(problem, options))
    if (structured->status == Status::converged) return *structured;
  Options o = options;
  o.abs_tol = 0.0;
  o.rel_tol = log_tol;
  const Result p = probability(problem, o);
  r.log_value = p.value > 0.0 ? std::log(p.value) : -inf;
  r.log_error = p.value > 0.0 ? log_error_from_relative(p.error / p.value) : inf;
  r.status = p.status;
  r.evaluations = p.evaluations;
  r.method = p.method;
  set_value(r, p.value > 0.0 || p.error > 0.0);
  if (p.value == 0.0 && p.error > 0.0) {
    // An estimate of 0 that is not exact: P may be positive and below what the double
    // estimate resolves, so log P is unknown (below log(error)): the call has not reached
    // the tolerance, and the value may have underflowed.
    r.underflow = true;
    r.status = Status::budget_exhausted;
  }
  return r;
}

}  // namespace tavolimbra
