// probability(): checks the options, answers directly where no integration is needed, and
// otherwise hands the problem to the method the options ask for or, for Method::automatic,
// to the one choose_method picks.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "core/internal.hpp"
#include "lattice/low_rank.hpp"
#include "structure/structure.hpp"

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

// Whether trivariate_normal answers the problem (it is asked only when no direct answer
// exists): three normal variables with a finite limit and a positive variance, and a budget
// of one application of its rule on each side of 0.
bool trivariate_takes(const Problem& problem, const Options& options) {
  if (!problem.is_normal() || problem.is_empty() || options.max_evaluations < 30) return false;
  const std::size_t n = problem.dimension();
  const auto lower = problem.lower(), upper = problem.upper();
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i)
    if ((lower[i] != -inf || upper[i] != inf) && problem.variance(i) != 0) ++m;
  return m == 3;
}

// The method that answers the problem, or InvalidArgument saying why no method can: the
// one place where a problem and its options are checked and resolved.
Method resolve(const Problem& problem, const Options& options) {
  check_options(options);
  const Method method = options.method;
  if (method == Method::automatic || method == Method::direct) {
    if (has_direct_answer(problem)) return Method::direct;
    // Independent variables, blocks and factor models (src/structure), then three variables.
    if (method == Method::automatic && structure::takes(problem)) return Method::direct;
    if (method == Method::automatic && trivariate_takes(problem, options)) return Method::direct;
    if (method == Method::direct)
      throw InvalidArgument("method", {},
                            "direct cannot answer a problem of " +
                                std::to_string(problem.dimension()) +
                                " variables that needs integration");
    return choose_method(problem, options);
  }
  if (method == Method::adaptive) {
    if (auto why = adaptive_refusal_error(problem)) throw *why;
  } else {
    lattice::check_options(options);  // Method::lattice takes every valid problem
  }
  // Without a finite limit the probability is exactly 1, whatever the method asked for.
  if (!problem.is_empty() && without_finite_limit(problem)) return Method::direct;
  return method;
}

namespace {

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

std::optional<Result> compute_direct(const Problem& problem, const Options& options,
                                     structure::Storage* storage, bool* structured) {
  if (structured != nullptr) *structured = false;
  if (auto answer = direct_probability(problem)) return honest(checked(*answer, problem), options);
  if (options.method == Method::automatic) {
    structure::Storage local;
    if (auto answer = structure::probability(problem, options, storage ? *storage : local)) {
      if (structured != nullptr) *structured = true;
      return honest(checked(*answer, problem), options);
    }
  }
  if (auto answer = trivariate_normal(problem, options))
    return honest(checked(*answer, problem), options);
  return std::nullopt;
}

namespace {

// A structured answer of the automatic method (`structured`, from compute_direct) that did
// not converge (a far tail whose bound the factor integral could not close, such as a t
// orthant at -1e5) is given a second chance by the lattice driver with the budget left, when
// one pass fits in it; the answer with the smaller error is kept, with the evaluations of
// both.
bool lattice_may_retry(const Options& options, const Result& answer, bool structured) {
  return structured && answer.status != Status::converged && options.method == Method::automatic &&
         options.max_evaluations - answer.evaluations >= lattice::first_pass_evaluations;
}

Result retry_on_lattice(const Problem& problem, const Options& options, const Result& answer,
                        Workspace::State& state) {
  Options rest = options;
  rest.max_evaluations = options.max_evaluations - answer.evaluations;
  const auto low_rank = lattice::low_rank_probability(problem, rest, state.lattice);
  Result r = honest(
      checked(low_rank ? *low_rank : lattice::probability(problem, rest, state.lattice), problem),
      rest);
  r.evaluations += answer.evaluations;
  if (r.status == Status::converged || r.error < answer.error) return honest(r, options);
  Result kept = answer;
  kept.evaluations = r.evaluations;
  return kept;
}

}  // namespace

Result compute(const Problem& problem, const Options& options, Method method,
               Workspace::State& state) {
  switch (method) {
    case Method::direct: {
      bool structured = false;
      if (auto answer = compute_direct(problem, options, &state.structure, &structured)) {
        if (lattice_may_retry(options, *answer, structured))
          return retry_on_lattice(problem, options, *answer, state);
        return *answer;
      }
      // resolve() saw a direct answer that is not there: integrate as it would otherwise.
      return compute(problem, options, choose_method(problem, options), state);
    }
    case Method::adaptive: {
      Result r = adaptive_probability(problem, options, state);
      // Chosen automatically only below one lattice pass, where nothing checks its error.
      if (options.method == Method::automatic) r.status = Status::budget_exhausted;
      return honest(checked(r, problem), options);
    }
    case Method::lattice:
      // Small normal probabilities to a relative tolerance: the tilted estimator, whose error
      // stays honest in the tails where the spread of the lattice shifts is not.
      if (options.method == Method::automatic) {
        if (problem.dimension() <= max_dense_dimension)
          if (const auto tilted = tilted_probability(problem, options))
            return honest(checked(*tilted, problem), options);
        // A factor model the structured paths left: the lattice driver on its low-rank
        // integrand, O(n k) per point instead of O(n^2).
        if (const auto low_rank = lattice::low_rank_probability(problem, options, state.lattice))
          return honest(checked(*low_rank, problem), options);
      }
      return honest(checked(lattice::probability(problem, options, state.lattice), problem),
                    options);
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
  // Direct answers need no workspace; a structured answer that the lattice driver retries
  // is not computed again.
  if (method == Method::direct) {
    bool structured = false;
    if (auto answer = core::compute_direct(problem, options, nullptr, &structured)) {
      if (!core::lattice_may_retry(options, *answer, structured)) return *answer;
      Workspace workspace;
      return core::retry_on_lattice(problem, options, *answer, workspace.state());
    }
  }
  Workspace workspace;
  return core::compute(problem, options, method, workspace.state());
}

}  // namespace tavolimbra
