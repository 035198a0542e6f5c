// probability(): checks the options, answers directly where no integration is needed, and
// otherwise hands the problem to the method the options ask for or, for Method::automatic,
// to the one choose_method picks.
#include <cmath>
#include <optional>
#include <string>

#include "core/internal.hpp"

namespace tavolimbra {
namespace core {

void check_threads(unsigned threads) {
  if (threads > max_threads)
    throw InvalidArgument("threads", {},
                          "must be at most " + std::to_string(max_threads) + " (got " +
                              std::to_string(threads) + ")");
}

void check_options(const Options& options) {
  if (std::isnan(options.abs_tol)) throw InvalidArgument("abs_tol", {}, "is NaN");
  if (options.abs_tol < 0)
    throw InvalidArgument("abs_tol", {},
                          "must not be negative (got " + format_number(options.abs_tol) + ")");
  if (std::isnan(options.rel_tol)) throw InvalidArgument("rel_tol", {}, "is NaN");
  if (options.rel_tol < 0)
    throw InvalidArgument("rel_tol", {},
                          "must not be negative (got " + format_number(options.rel_tol) + ")");
  if (options.max_evaluations < 1)
    throw InvalidArgument(
        "max_evaluations", {},
        "must be at least 1 (got " + std::to_string(options.max_evaluations) + ")");
  check_threads(options.threads);
  switch (options.method) {
    case Method::automatic:
    case Method::adaptive:
    case Method::lattice:
    case Method::direct:
      return;
  }
  throw InvalidArgument("method", {},
                        std::to_string(static_cast<int>(options.method)) + " is not a method");
}

// Measured (README, "Choosing a method"): from 5 variables on, or for a real nu, the lattice
// driver, whose error covers the true error on 99% of the one-factor reference rows (the
// adaptive driver's fell short on 12 of the 38 rows from 3 to 8 variables) and which is
// faster from about ten variables on. At 3 or 4 variables with an integer nu the adaptive
// driver: 8 to 300 times fewer evaluations there, within the tolerance on 14 of 15 rows, and
// the only one of the two that reaches tolerances like 1e-8 within the default budget. The
// adaptive driver also below a budget of one lattice pass.
Method choose_method(const Problem& problem, const Options& options) {
  const bool adaptive_takes = adaptive_refusal(problem).empty();
  if (adaptive_takes && problem.dimension() <= 4) return Method::adaptive;
  if (adaptive_takes && options.max_evaluations < lattice::first_pass_evaluations)
    return Method::adaptive;
  lattice::check_options(options);
  return Method::lattice;
}

// The method that answers the problem, or InvalidArgument saying why no method can: the
// one place where a problem and its options are checked and resolved.
Method resolve(const Problem& problem, const Options& options) {
  check_options(options);
  const Method method = options.method;
  if (method == Method::automatic || method == Method::direct) {
    if (has_direct_answer(problem)) return Method::direct;
    if (method == Method::direct)
      throw InvalidArgument("method", {},
                            "direct cannot answer a problem of " +
                                std::to_string(problem.dimension()) +
                                " variables that needs integration");
    return choose_method(problem, options);
  }
  if (method == Method::adaptive) {
    if (auto why = adaptive_refusal_error(problem)) throw *why;
    return method;
  }
  lattice::check_options(options);  // Method::lattice takes every valid problem
  return method;
}

Result compute(const Problem& problem, const Options& options, Method method,
               Workspace::State& state) {
  switch (method) {
    case Method::direct:
      return *direct_probability(problem);
    case Method::adaptive:
      return adaptive_probability(problem, options, state);
    case Method::lattice:
      return lattice::probability(problem, options, state.lattice);
    case Method::automatic:
      break;
  }
  throw InvalidArgument("method", {}, std::string(to_string(method)) + " cannot be used here");
}

void check_runnable(const Problem& problem, const Options& options) { resolve(problem, options); }

}  // namespace core

Result probability(const Problem& problem, const Options& options, Workspace& workspace) {
  const Method method = core::resolve(problem, options);
  return core::compute(problem, options, method, workspace.state());
}

Result probability(const Problem& problem, const Options& options) {
  const Method method = core::resolve(problem, options);
  if (method == Method::direct) return *core::direct_probability(problem);
  Workspace workspace;
  return core::compute(problem, options, method, workspace.state());
}

}  // namespace tavolimbra
