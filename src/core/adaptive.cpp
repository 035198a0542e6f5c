// The adaptive method: the classic normal and t drivers on the workspace's own state. The
// problem is standardised (sigma_i = sqrt(cov_ii), correlations cov_ij / (sigma_i sigma_j),
// limits (l - mu) / sigma), its limit kinds read from the infinities and its correlations
// packed, so that a correlation matrix with zero mean gives exactly the bits of sadmvn_ and
// sadmvt_ on the same arguments.
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/internal.hpp"
#include "multivariate/normal_probability.hpp"
#include "multivariate/t_probability.hpp"

namespace tavolimbra {
namespace core {

std::optional<InvalidArgument> adaptive_refusal_error(const Problem& problem) {
  const std::size_t n = problem.dimension();
  if (n > static_cast<std::size_t>(max_driver_dimension))
    return InvalidArgument("method", {},
                           "adaptive takes at most " + std::to_string(max_driver_dimension) +
                               " variables (got " + std::to_string(n) + ")");
  const double nu = problem.degrees_of_freedom();
  if (nu != inf) {
    if (nu != std::floor(nu))
      return InvalidArgument("method", {},
                             "adaptive needs an integer nu (got " + format_number(nu) + ")");
    if (nu > static_cast<double>(max_t_degrees_of_freedom))
      return InvalidArgument("method", {},
                             "adaptive takes nu up to " + std::to_string(max_t_degrees_of_freedom) +
                                 " (got " + format_number(nu) + ")");
  }
  for (std::size_t i = 0; i < n; ++i)
    if (problem.variance(i) == 0)
      return InvalidArgument("method adaptive needs positive variances (cov[" + std::to_string(i) +
                                 "][" + std::to_string(i) + "] is 0)",
                             "cov", {i, i}, "is 0: method adaptive needs positive variances");
  return std::nullopt;
}

std::string adaptive_refusal(const Problem& problem) {
  const auto why = adaptive_refusal_error(problem);
  return why ? why->what() : std::string();
}

AdaptivePrepared prepare_adaptive(const Problem& problem, Workspace::State& state) {
  AdaptivePrepared p;
  p.dimension = problem.dimension();
  p.nu = problem.degrees_of_freedom();
  if (problem.is_empty()) {
    p.empty = true;
    return p;
  }
  const std::size_t n = p.dimension;
  const auto lower = problem.lower();
  const auto upper = problem.upper();
  const auto cov = problem.cov();
  const auto mean = problem.mean();

  state.lower.resize(n);
  state.upper.resize(n);
  state.kinds.resize(n);
  state.scale.resize(n);
  state.corr.resize(n * (n - 1) / 2 + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double sigma = std::sqrt(cov[i * n + i]);
    state.scale[i] = sigma;
    const double l = (lower[i] - mean[i]) / sigma;
    const double u = (upper[i] - mean[i]) / sigma;
    // A lower limit that rounds up to the upper one leaves an interval of no width.
    if (!(l < u)) {
      p.empty = true;
      return p;
    }
    state.lower[i] = l;
    state.upper[i] = u;
    const bool lower_open = l == -inf;
    const bool upper_open = u == inf;
    state.kinds[i] = lower_open && upper_open ? -1 : lower_open ? 0 : upper_open ? 1 : 2;
    p.finite += !(lower_open && upper_open);
  }
  // Packed strictly lower triangle, row by row: (i, j), i > j, at i (i - 1) / 2 + j.
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const double r = cov[i * n + j] / (state.scale[i] * state.scale[j]);
      state.corr[i * (i - 1) / 2 + j] = std::fmax(-1.0, std::fmin(1.0, r));
    }
  return p;
}

AdaptiveAnswer integrate_adaptive(const AdaptivePrepared& prepared, std::int64_t max_evaluations,
                                  double abs_tol, double rel_tol,
                                  const std::function<bool()>& interrupt, Workspace::State& state) {
  AdaptiveAnswer a;
  if (prepared.empty) return a;
  if (interrupt && interrupt()) throw Interrupted();
  // The classic drivers count in int; beyond 2^31 - 1 evaluations their region store is full
  // long before the budget matters.
  const int maxcalls = max_evaluations > INT_MAX ? INT_MAX : static_cast<int>(max_evaluations);
  const int dimension = static_cast<int>(prepared.dimension);
  auto counting = [&a](auto integrand) {
    return [integrand, &a](const int* ndim, const double* point) mutable {
      ++a.evaluations;
      return integrand(ndim, point);
    };
  };
  int status = 0;
  auto run = [&](auto&& hook) {
    if (prepared.nu == inf)
      normal_probability_wrapped(state.classic.normal, dimension, state.lower.data(),
                                 state.upper.data(), state.kinds.data(), state.corr.data(),
                                 maxcalls, abs_tol, rel_tol, a.error, a.value, status, counting,
                                 hook);
    else
      t_probability_wrapped(state.classic, dimension, static_cast<int>(prepared.nu),
                            state.lower.data(), state.upper.data(), state.kinds.data(),
                            state.corr.data(), maxcalls, abs_tol, rel_tol, a.error, a.value, status,
                            counting, hook);
  };
  // The drivers call the hook before every continuation pass and every few thousand
  // evaluations; without an interrupt check they run without the hook at all.
  if (interrupt)
    run([&interrupt] {
      if (interrupt()) throw Interrupted();
    });
  else
    run(NoInterruption{});
  // The classic status, read here once: 0 converged, 1 budget spent, 2 (for checked
  // arguments) a budget below one application of the rule.
  a.status = status == 0   ? AdaptiveStatus::converged
             : status == 1 ? AdaptiveStatus::budget_exhausted
                           : AdaptiveStatus::budget_below_one_rule;
  a.least_budget = rule_calls(static_cast<int>(prepared.finite) - 1);
  return a;
}

Result adaptive_probability(const Problem& problem, const Options& options,
                            Workspace::State& state) {
  const AdaptivePrepared prepared = prepare_adaptive(problem, state);
  if (prepared.empty) return empty_result();
  const AdaptiveAnswer a = integrate_adaptive(prepared, options.max_evaluations, options.abs_tol,
                                              options.rel_tol, options.interrupt, state);
  if (a.status == AdaptiveStatus::budget_below_one_rule)
    throw InvalidArgument("max_evaluations", {},
                          "must allow one application of the adaptive rule (" +
                              std::to_string(a.least_budget) + " evaluations; got " +
                              std::to_string(options.max_evaluations) + ")");
  Result r;
  r.value = a.value;
  r.error = a.error;
  r.status = a.status == AdaptiveStatus::converged ? Status::converged : Status::budget_exhausted;
  r.evaluations = a.evaluations;
  r.method = Method::adaptive;
  return r;
}

}  // namespace core
}  // namespace tavolimbra
