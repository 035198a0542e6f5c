// The randomized lattice driver: P(a <= X <= b) for multivariate normal or Student t X by
// separation of variables on a reordered Cholesky factor, integrated with an embedded rank-1
// lattice rule (tent-periodized, K random shifts), doubling the points until the error, a
// multiple of the standard error over the shifts, meets the tolerance or the budget is spent.
//
// Works for any n (the covariance may be singular), real nu > 0 or nu = inf. The Problem is
// validated by the core; this driver only refuses a budget below one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra::lattice {

// Number of random shifts per round and the multiple of their standard error reported as
// the error: the 0.995 quantile of Student's t with K - 1 = 11 degrees of freedom (3.106),
// enlarged by 1/8 because the driver stops at the first pass whose error meets the
// tolerance, which favours passes whose spread happens to be small. With 3.106 alone the
// error covered the true error on 99.6% of 952 runs of the one-factor reference table
// (8 seeds) but on 98.3% of its 119 rows at the default seed.
inline constexpr int shift_count = 12;
inline constexpr double error_multiple = 3.5;
// Points per shift in the first pass (2^7); every later pass doubles them.
inline constexpr int log2_first_points = 7;
inline constexpr std::int64_t first_pass_evaluations = std::int64_t{shift_count}
                                                       << log2_first_points;

// A problem in the driver's terms: limits already without the mean, a row-major n x n
// covariance (or scale matrix), nu = inf for the normal.
struct ProblemView {
  std::span<const double> lower, upper, cov;
  double nu = inf;
};

// The conditioned integrand: the variables in integration order with the rows of the
// reordered Cholesky factor divided by their pivots. Step k draws y_k from the standard
// normal truncated to [lower_k r - sum_m coef_km y_m, upper_k r - sum_m coef_km y_m]
// (r = 1 for the normal, the chi scale for t), intersected with the intervals of the
// deterministic variables that end at step k (zero conditional variance).
struct Factor {
  struct Extra {  // a deterministic variable whose last nonzero coefficient is at its step
    std::size_t step = 0;
    std::size_t coefficients = 0;  // offset into extra_coefficients, `step` entries
    double lower = 0.0, upper = 0.0;
    std::size_t variable = 0;
  };
  std::size_t variables = 0;              // n
  std::size_t rank = 0;                   // integration steps
  bool infeasible = false;                // a constant variable outside its interval: probability 0
  bool independent = false;               // no coefficient and no deterministic variable
  std::vector<std::size_t> order;         // original variable of each step
  std::vector<double> coefficients;       // row k at k(k-1)/2, k entries
  std::vector<double> lower, upper;       // per step, divided by the pivot
  std::vector<double> pivot;              // conditional standard deviation of each step
  std::vector<Extra> extras;              // sorted by step
  std::vector<std::size_t> extras_begin;  // rank + 1 offsets into extras
  std::vector<double> extra_coefficients;
  double nu = inf;
};

// Working arrays of factorize (O(n^2)), kept between calls so that a warm workspace does not
// allocate.
struct FactorScratch {
  std::vector<double> a, b, sd, c, l, variance, mean;
  std::vector<std::size_t> variable;
};

// Builds the factor: standardises, orders the variables by smallest conditional interval
// probability first, treats conditional variances below 64 n eps as zero.
void factorize(const ProblemView& problem, Factor& factor, FactorScratch& scratch);
void factorize(const ProblemView& problem, Factor& factor);

// Per-problem storage of the driver, reused across calls: the factor, the shifts, one block
// of points per thread. Sized by the largest problem seen.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  struct State;
  State& state();

 private:
  std::unique_ptr<State> state_;
};

// Throws InvalidArgument when options.max_evaluations is below one pass of the driver
// (first_pass_evaluations): "max_evaluations must allow one pass of 1536 points (got 100)".
void check_options(const Options& options);

// Integrates a validated problem. Throws what check_options throws, and Interrupted when
// options.interrupt says so (it is polled between passes).
Result probability(const Problem& problem, const Options& options, Workspace& workspace);
Result probability(const ProblemView& problem, const Options& options, Workspace& workspace);
// The same on a factor already built (the gradient's conditional problems reuse it).
Result integrate(const Factor& factor, const Options& options, Workspace& workspace);

// ---- The rule's points, for other integrands on the same points -------------------------
// Points are evaluated in blocks of point_block. Point j of the rule with 2^level points has
// the index j << (lattice_log2_max_points - level); coordinate c of a point in shift s is the
// tent transform of frac(index z_c / 2^lattice_log2_max_points + shift_coordinate(seed, s, c)).
inline constexpr int point_block = 128;
double shift_coordinate(std::uint64_t seed, std::uint64_t shift, std::uint64_t coordinate);
std::uint32_t generating_vector_component(std::size_t coordinate);
// w[p] for the point_block indices index[p].
void tent_lattice_coordinate(const std::uint32_t* index, std::uint32_t z, double shift, double* w);

// The t problem's chi scale as a change of variables of the first coordinate (lattice.cpp
// describes it): parameters depending on nu only.
struct ScaleTransform {
  double d0 = 0.0, s = 1.0, x = 0.5, log_constant = 0.0;  // log_constant = K + log s
};
ScaleTransform scale_transform(double nu);
// For point_block points: r[p] the chi scale at coordinate w[p], f[p] multiplied by its weight.
void chi_scale_block(const ScaleTransform& transform, const double* w, double* r, double* f);

}  // namespace tavolimbra::lattice
