// Pieces of the core shared by its source files: the workspace's storage, number formatting
// for messages, the direct answers and the adaptive adapter that probability() dispatches to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lattice/lattice.hpp"
#include "multivariate/problem.hpp"
#include "structure/factor.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {

// What one workspace holds: the classic drivers' state (its own normal state serves the
// normal problems), the standardised limits, kinds and packed correlations of the current
// problem, and the lattice driver's storage. The vectors keep their capacity, so a workspace
// allocates only when a problem is larger than any before it.
struct Workspace::State {
  TState classic;
  std::vector<double> lower, upper, corr, scale;
  std::vector<int> kinds;
  lattice::Workspace lattice;
  structure::Storage structure;
};

namespace core {

// The shortest decimal that reads back as x ("-0.02", "2.5", "3e+09", "inf", "nan").
std::string format_number(double x);

// Throws InvalidArgument unless the options can be used: tolerances not NaN and not
// negative, max_evaluations >= 1, a known method.
void check_options(const Options& options);
// Throws InvalidArgument when a thread count is above max_threads.
void check_threads(unsigned threads);

// The answer without integration when there is one: an empty rectangle, no finite limit,
// or at most two variables with a finite limit (after dropping unbounded and
// zero-variance ones), normal or t with any nu.
std::optional<Result> direct_probability(const Problem& problem);
// Whether no variable has a finite limit (the probability is then exactly 1).
bool without_finite_limit(const Problem& problem);
// Whether direct_probability has an answer, without computing it.
bool has_direct_answer(const Problem& problem);

// Three normal variables with a finite limit (after dropping unbounded and zero-variance
// ones) as a one-dimensional adaptive integral of bivariate probabilities, to the options'
// tolerance within their budget; nothing for any other problem.
std::optional<Result> trivariate_normal(const Problem& problem, const Options& options);

// Bounds of P from the univariate marginals alone (Frechet; Slepian's product where it
// holds); see check.cpp.
struct Bounds {
  double lower = 0.0, upper = 1.0;
};
Bounds marginal_bounds(const Problem& problem);
// A driver's answer whose error interval misses the bounds, replaced by the bounds' midpoint
// with their half-width as error and status budget_exhausted; others unchanged.
Result checked(Result r, const Problem& problem);
// For a small normal probability asked to a relative tolerance (rel_tol > 0, the absolute
// tolerance below rel_tol times the marginal bound), the minimax-tilted estimate of P;
// nothing for other problems or for a singular matrix.
std::optional<Result> tilted_probability(const Problem& problem, const Options& options);

// Standardised bivariate rectangles (checked arguments), answered directly.
Result standard_bivariate_normal(const double lower[2], const double upper[2], double rho);
Result standard_bivariate_t(const double lower[2], const double upper[2], double rho, double nu);
// True when the bivariate t series takes nu: an integer from 1 below the series' limit
// (mixture_degrees_of_freedom); other nu take the chi-scale mixture.
bool t_series_takes(double nu);

// An empty rectangle's answer: exactly 0, error 0, converged, no evaluation.
Result empty_result();

// Why the adaptive driver cannot take the problem, or an empty string when it can.
std::string adaptive_refusal(const Problem& problem);
// The same as the error to throw, or nothing when the driver can take the problem.
std::optional<InvalidArgument> adaptive_refusal_error(const Problem& problem);

// The adaptive driver's typed entry. prepare_adaptive standardises a problem that
// adaptive_refusal accepts into the workspace (limits (l - mu) / sigma, correlations, the
// classic drivers' limit kinds and packed triangle, which stay within adaptive.cpp);
// integrate_adaptive runs the driver on it with a 64-bit budget and returns the answer with
// a typed status, as often as needed with other tolerances (the workspace must not be used
// for another problem in between). An empty rectangle gives value 0, error 0, converged.
struct AdaptivePrepared {
  std::size_t dimension = 0;
  std::size_t finite = 0;  // variables with a finite limit
  double nu = inf;
  bool empty = false;
};
enum class AdaptiveStatus {
  converged,             // error <= max(abs_tol, rel_tol |value|)
  budget_exhausted,      // the budget was spent first
  budget_below_one_rule  // the budget is below least_budget: nothing was computed
};
struct AdaptiveAnswer {
  double value = 0.0;
  double error = 0.0;
  AdaptiveStatus status = AdaptiveStatus::converged;
  std::int64_t evaluations = 0;
  std::int64_t least_budget = 0;  // one application of the rule
};
AdaptivePrepared prepare_adaptive(const Problem& problem, Workspace::State& state);
AdaptiveAnswer integrate_adaptive(const AdaptivePrepared& prepared, std::int64_t max_evaluations,
                                  double abs_tol, double rel_tol,
                                  const std::function<bool()>& interrupt, Workspace::State& state);

// The classic adaptive driver on the standardised problem, which must be one that
// adaptive_refusal accepts (throws Interrupted when options.interrupt asks for it).
Result adaptive_probability(const Problem& problem, const Options& options,
                            Workspace::State& state);

// The method probability() uses for a non-empty problem that has no direct answer, or
// throws InvalidArgument saying why none can take it.
Method choose_method(const Problem& problem, const Options& options);

// Throws what probability() would throw for these arguments before integrating (bad
// options, a method that cannot take the problem); the batch checks every problem first.
void check_runnable(const Problem& problem, const Options& options);

// The two halves of probability(): resolve() checks the options against the problem and
// returns the method that answers it (direct, adaptive or lattice), or throws
// InvalidArgument; compute() runs that method without checking anything again.
Method resolve(const Problem& problem, const Options& options);
Result compute(const Problem& problem, const Options& options, Method method,
               Workspace::State& state);
// The answer of a problem resolved to Method::direct, or nothing in the rare case that
// compute() must integrate after all; `structured` (when given) says whether the structured
// paths (src/structure) gave it.
std::optional<Result> compute_direct(const Problem& problem, const Options& options,
                                     structure::Storage* storage = nullptr,
                                     bool* structured = nullptr);

}  // namespace core
}  // namespace tavolimbra
