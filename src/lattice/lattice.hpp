// The randomized quasi-Monte Carlo driver: P(a <= X <= b) for multivariate normal or
// Student t X by separation of variables on a reordered Cholesky factor, integrated on K
// randomizations of a quasi-random point set (point_set.hpp), growing the points until the
// error, a multiple of the standard error over the randomizations, meets the tolerance or the
// budget is spent.
//
// Works for any n (the covariance may be singular), real nu > 0 or nu = inf. The Problem is
// validated by the core; this driver only refuses a budget below one pass.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "lattice/point_set.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra::lattice {

// The point set, its number of randomizations K and the multiple of their standard error
// reported as the error (bench/lattice/point_study.cpp measured the point set,
// bench/lattice/calibration_study.cpp K, the multiple and the rate below; see the README).
// The 0.995 quantile of t with K - 1 = 15 degrees of freedom is 2.95; stopping at the first
// pass whose error meets the tolerance favours passes whose spread came out small, and 3.3
// is what covered the true error on 99% of the study's runs.
inline constexpr PointKind point_kind = PointKind::sobol;
inline constexpr int shift_count = 16;
inline constexpr double error_multiple = 3.3;
// Below a probability of 1e-6 the mass sits in a small corner of the cube that some
// randomizations barely reach: their estimates spread with a long upper tail that 16 of them
// rarely show, so the spread comes out small and the mean low (on the held-out far-tail
// orthants the true error was 1.54 standard errors RMS at the stop, against 1.10 elsewhere).
// There the error is 1.5 times as many standard errors.
inline constexpr double tail_probability = 1e-6;
inline constexpr double tail_error_factor = 1.5;
// The reported error of an estimate `mean` whose randomizations spread by `standard_error`.
inline double value_error(double mean, double standard_error) {
  const double multiple =
      std::fabs(mean) < tail_probability ? error_multiple * tail_error_factor : error_multiple;
  return multiple * standard_error;
}
// Convergence rate of the error in the number of points assumed when the next pass is sized
// (passes.hpp; scrambled nets reach N^-1.5 on smooth integrands: sizing for N^-1 overshot a
// met tolerance fourfold in 8.0% of the study's runs, for N^-1.5 in 1.5%).
inline constexpr double convergence_rate = 1.5;
// Points per randomization in the first pass (2^7).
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
  std::vector<double> start;              // truncated mean of each step met while ordering
  std::vector<Extra> extras;              // sorted by step
  std::vector<std::size_t> extras_begin;  // rank + 1 offsets into extras
  std::vector<double> extra_coefficients;
  double nu = inf;
  // A correlation that is a diagonal plus a rank of `factors` (low_rank.hpp) has no
  // coefficients and no deterministic variables: the sum of step k is
  // sum_c mean_weights[k factors + c] s_c, where after each step m the running sums
  // s_c += update_weights[m factors + c] (y_m + sum_m). 0: the dense coefficients above.
  std::size_t factors = 0;
  std::vector<double> mean_weights, update_weights;
  // The factor-space form of a factor model (low_rank.hpp): the coordinates are the k factors
  // z (normal scores of the points) and the steps the variables given them, independent:
  // step i's sum is sum_c mean_weights[i factors + c] z_c and nothing is drawn.
  bool factor_space = false;
};

// Working arrays of factorize (O(n^2)), kept between calls so that a warm workspace does not
// allocate.
struct FactorScratch {
  std::vector<double> a, b, sd, c, l, variance, mean, start, remainder, panel;
  std::vector<double> lows, highs, phi_lows, phi_highs, deviation;  // the ordering's candidates
  std::vector<std::size_t> variable;
};

// Builds the factor: standardises, orders the variables by smallest conditional interval
// probability first, treats conditional variances below 64 n eps as zero.
// `interrupt` (null: none) is polled every 32 steps; Interrupted is thrown when it says stop.
void factorize(const ProblemView& problem, Factor& factor, FactorScratch& scratch,
               const std::function<bool()>* interrupt = nullptr);
void factorize(const ProblemView& problem, Factor& factor,
               const std::function<bool()>* interrupt = nullptr);
// The same factor, and a sufficient condition for the correlation C to be positive
// semi-definite within `shift` (C + shift * I positive definite): the steps' part of the
// factorisation, L L^T, is positive semi-definite by construction, so C + shift * I is
// positive definite when the remainder S (the conditional correlation of the variables left
// after the steps, deterministic or of negative conditional variance) plus shift * I has a
// Cholesky factor, which is what the return value says. false means only that this
// condition failed (a nearly singular set of steps can make S + shift * I indefinite while
// C + shift * I is not).
bool factorize_checked(const ProblemView& problem, Factor& factor, FactorScratch& scratch,
                       double shift);
// factorize_checked updating the full square of the working correlation throughout, the form
// the builder falls back to for a matrix that is not exactly symmetric or a factor that
// overflows; the same factor and result (the reference of the tests).
bool factorize_full_square(const ProblemView& problem, Factor& factor, FactorScratch& scratch,
                           double shift);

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
// (first_pass_evaluations): "max_evaluations must allow one pass of 2048 points (got 100)".
void check_options(const Options& options);

// Integrates a validated problem. Throws what check_options throws, and Interrupted when
// options.interrupt says so (it is polled between passes and every few milliseconds within one).
Result probability(const Problem& problem, const Options& options, Workspace& workspace);
Result probability(const ProblemView& problem, const Options& options, Workspace& workspace);
// The same on a factor already built (the gradient's conditional problems reuse it).
Result integrate(const Factor& factor, const Options& options, Workspace& workspace);

// The mean and the standard error of the mean over the randomizations, from each
// randomization's sum over `points` points.
struct ShiftStatistics {
  double mean = 0.0, standard_error = 0.0;
};
ShiftStatistics shift_statistics(std::span<const double> shift_sums, double points);

// For the measurement of point sets: the integrand's mean over the first 2^level points of
// each randomization, for level = log2_first_points .. max_level, at
// means[r * (max_level - log2_first_points + 1) + level - log2_first_points].
// A non-empty generating_vector replaces the lattice kind's table.
std::vector<double> randomization_means(const Factor& factor, PointKind kind,
                                        std::size_t randomizations, int max_level,
                                        std::uint64_t seed, unsigned threads,
                                        std::vector<std::uint32_t> generating_vector = {});
// The same at the prefixes of sizes[j] points per randomization (increasing multiples of
// pass_points_multiple), at means[r * sizes.size() + j].
std::vector<double> randomization_means(const Factor& factor, PointKind kind,
                                        std::size_t randomizations,
                                        std::span<const std::uint64_t> sizes, std::uint64_t seed,
                                        unsigned threads,
                                        std::vector<std::uint32_t> generating_vector = {});

// ---- For other integrands on the driver's points (the one-pass gradient) -----------------
// Points are evaluated in blocks of point_block; the driver's passes are multiples of
// pass_points_multiple points per randomization (a pass's last block may be half a block: the
// sizes 128, 192, 256, 384, ...).
inline constexpr int point_block = 128;
inline constexpr int pass_points_multiple = 64;
// The t problem's chi scale as a change of variables of the first coordinate (lattice.cpp
// describes it): parameters depending on nu only.
struct ScaleTransform {
  double d0 = 0.0, s = 1.0, x = 0.5, log_constant = 0.0;  // log_constant = K + log s
};
ScaleTransform scale_transform(double nu);
// The same, with its centre and scale moved to where a t problem in the tail has its mass
// (tail_scale.cpp); scale_transform(nu) elsewhere.
ScaleTransform tail_scale_transform(const Factor& f);
// For count points (point_block by default): r[p] the chi scale at coordinate w[p], f[p]
// multiplied by its weight.
void chi_scale_block(const ScaleTransform& transform, const double* w, double* r, double* f,
                     int count = point_block);
// The start of every integrand's block of point_block points: f[p] = 1 and the scale r[p] = 1
// for a normal problem; for a t problem the points' first coordinate (left in w) becomes the
// chi scale r, its weight multiplying f.
void start_block(const ScaleTransform& transform, const PointSet& points, bool student,
                 std::size_t shift, std::uint64_t first, double* w, double* r, double* f,
                 int count = point_block);

}  // namespace tavolimbra::lattice
