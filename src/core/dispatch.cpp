// probability(): checks the options, answers directly where no integration is needed, and
// otherwise hands the problem to the method the options ask for or, for Method::automatic,
// to the one choose_method picks.
#include <cmath>
#include <optional>
#include <string>

#include "core/internal.hpp"
#include "structure/structure.hpp"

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

namespace {

// The method that answers the problem, or InvalidArgument saying why no method can. For
// Method::direct the answer is computed into `answer` when one is given, otherwise only
// known to exist.
Method resolve(const Problem& problem, const Options& options, std::optional<Result>* answer,
               structure::Storage* storage = nullptr) {
  check_options(options);
  const Method method = options.method;
  if (method == Method::automatic || method == Method::direct) {
    if (answer) {
      *answer = direct_probability(problem);
      if (*answer) return Method::direct;
      // Independent variables, blocks and factor models (src/structure).
      if (method == Method::automatic) {
        structure::Storage local;
        *answer = structure::probability(problem, options, storage ? *storage : local);
        if (*answer) return (*answer)->method;
      }
    } else if (has_direct_answer(problem) ||
               (method == Method::automatic && structure::takes(problem))) {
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
    return method;
  }
  lattice::check_options(options);  // Method::lattice takes every valid problem
  return method;
}

}  // namespace

void check_runnable(const Problem& problem, const Options& options) {
  resolve(problem, options, nullptr);
}

}  // namespace core

Result probability(const Problem& problem, const Options& options, Workspace& workspace) {
  std::optional<Result> answer;
  const Method method = core::resolve(problem, options, &answer, &workspace.state().structure);
  if (answer) return *answer;
  if (problem.is_empty()) return core::empty_result();
  if (method == Method::adaptive)
    return core::adaptive_probability(problem, options, workspace.state());
  if (method == Method::lattice)
    return lattice::probability(problem, options, workspace.state().lattice);
  throw InvalidArgument(std::string("method ") + to_string(method) + " cannot be used here");
}

Result probability(const Problem& problem, const Options& options) {
  std::optional<Result> answer;
  core::resolve(problem, options, &answer);
  if (answer) return *answer;
  Workspace workspace;
  return probability(problem, options, workspace);
}

}  // namespace tavolimbra
