// probability(): checks the options, answers directly where no integration is needed, and
// otherwise hands the problem to the method the options ask for or, for Method::automatic,
// to the one choose_method picks.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/internal.hpp"

namespace tavolimbra {
namespace core {

void check_options(const Options& options) {
  if (std::isnan(options.abs_tol)) throw InvalidArgument("abs_tol is NaN");
  if (options.abs_tol < 0)
    throw InvalidArgument("abs_tol must not be negative (got " + format_number(options.abs_tol) +
                          ")");
  if (std::isnan(options.rel_tol)) throw InvalidArgument("rel_tol is NaN");
  if (options.rel_tol < 0)
    throw InvalidArgument("rel_tol must not be negative (got " + format_number(options.rel_tol) +
                          ")");
  if (options.max_evaluations < 1)
    throw InvalidArgument("max_evaluations must be at least 1 (got " +
                          std::to_string(options.max_evaluations) + ")");
  switch (options.method) {
    case Method::automatic:
    case Method::adaptive:
    case Method::lattice:
    case Method::direct:
      return;
  }
  throw InvalidArgument("method " + std::to_string(static_cast<int>(options.method)) +
                        " is not a method");
}

// The automatic choice takes only methods whose error it can stand behind: the lattice
// driver, whose error covers the true error on 99% of the reference rows and which takes
// singular matrices, any n and real nu (three normal variables are answered before this, by
// the one-dimensional integral of bivariate probabilities). The adaptive driver's error
// estimate fell short of the true error on orthants of 3 and 4 variables, in the tails and
// on singular matrices, so it is chosen only when the budget is below one lattice pass, and
// its answer is then not called converged (see probability()).
Method choose_method(const Problem& problem, const Options& options) {
  if (options.max_evaluations < lattice::first_pass_evaluations &&
      adaptive_refusal(problem).empty())
    return Method::adaptive;
  lattice::check_options(options);
  return Method::lattice;
}

namespace {

// The method that answers the problem, or InvalidArgument saying why no method can. For
// Method::direct the answer is computed into `answer` when one is given, otherwise only
// known to exist.
Method resolve(const Problem& problem, const Options& options, std::optional<Result>* answer) {
  check_options(options);
  const Method method = options.method;
  if (method == Method::automatic || method == Method::direct) {
    if (answer) {
      *answer = direct_probability(problem);
      if (*answer) return Method::direct;
      if (method == Method::automatic) {
        *answer = trivariate_normal(problem, options);
        if (*answer) return Method::direct;
      }
    } else if (has_direct_answer(problem)) {
      return Method::direct;
    }
    if (method == Method::direct)
      throw InvalidArgument("method direct cannot answer a problem of " +
                            std::to_string(problem.dimension()) +
                            " variables that needs integration");
    return choose_method(problem, options);
  }
  if (method == Method::adaptive) {
    if (const std::string why = adaptive_refusal(problem); !why.empty()) throw InvalidArgument(why);
  } else {
    lattice::check_options(options);  // Method::lattice takes every valid problem
  }
  // Without a finite limit the probability is exactly 1, whatever the method asked for.
  if (answer && !problem.is_empty() && without_finite_limit(problem)) {
    *answer = direct_probability(problem);
    return Method::direct;
  }
  return method;
}

// Every answer leaves here in [0, 1], its error covering the clamp, and is called converged
// only when its error meets the tolerance max(abs_tol, rel_tol |value|): a tolerance of 0 is
// met only by an exact answer.
Result honest(Result r, const Options& options) {
  const double clamped = std::fmin(1.0, std::fmax(0.0, r.value));
  if (clamped != r.value) {
    r.error += std::fabs(r.value - clamped);
    r.value = clamped;
  }
  if (r.status == Status::converged &&
      !(r.error <= std::max(options.abs_tol, options.rel_tol * r.value)))
    r.status = Status::budget_exhausted;
  return r;
}

}  // namespace

void check_runnable(const Problem& problem, const Options& options) {
  resolve(problem, options, nullptr);
}

}  // namespace core

Result probability(const Problem& problem, const Options& options, Workspace& workspace) {
  std::optional<Result> answer;
  const Method method = core::resolve(problem, options, &answer);
  if (answer) return core::honest(*answer, options);
  if (problem.is_empty()) return core::empty_result();
  if (method == Method::adaptive) {
    Result r = core::adaptive_probability(problem, options, workspace.state());
    // Chosen automatically only below one lattice pass, where nothing checks its error.
    if (options.method == Method::automatic) r.status = Status::budget_exhausted;
    return core::honest(core::checked(r, problem), options);
  }
  if (method == Method::lattice) {
    // Small normal probabilities to a relative tolerance: the tilted estimator, whose error
    // stays honest in the tails where the spread of the lattice shifts is not.
    if (options.method == Method::automatic)
      if (const auto tilted = core::tilted_probability(problem, options))
        return core::honest(core::checked(*tilted, problem), options);
    return core::honest(
        core::checked(lattice::probability(problem, options, workspace.state().lattice), problem),
        options);
  }
  throw InvalidArgument(std::string("method ") + to_string(method) + " cannot be used here");
}

Result probability(const Problem& problem, const Options& options) {
  std::optional<Result> answer;
  core::resolve(problem, options, &answer);
  if (answer) return core::honest(*answer, options);
  Workspace workspace;
  return probability(problem, options, workspace);
}

}  // namespace tavolimbra
