// Log-probabilities of normal rectangles by minimax-tilted importance sampling on the
// separation-of-variables integrand: a reordered Cholesky factor, the saddle point of the
// tilting function psi(x, mu) found by Newton's method, and quasi-random tilted samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tavolimbra::tilting {

// The caller's interrupt check; a null pointer or an empty function never stops. Long loops
// poll it every few milliseconds of work and throw Interrupted when it says stop.
using Interrupt = std::function<bool()>;

// The problem P(l <= L z <= u), z ~ N(0, I), with L lower triangular of unit diagonal: the
// covariance factored with the variables reordered (at each step the one with the smallest
// conditional interval probability next) and each row and its limits divided by the pivot.
struct Factor {
  std::size_t n = 0;
  std::vector<double> L;             // n*n row-major; only the strict lower triangle is read
  std::vector<double> rows;          // the same rows packed: row k's k entries at k(k-1)/2
  std::vector<double> lower, upper;  // per row, divided by the pivot
  std::vector<std::size_t> order;    // row k is the caller's variable order[k]
  std::vector<double> start;         // conditional truncated means met on the way
  bool singular = false;             // a pivot vanished: the factor is not usable
};

// lower/upper already centred (limit minus mean); cov n*n row-major, positive semi-definite.
// Built from the lattice driver's reordered factor (lattice::factorize), the one builder.
Factor factorize(std::span<const double> lower, std::span<const double> upper,
                 std::span<const double> cov, const Interrupt* interrupt = nullptr);

// The tilt: x and mu of length n - 1, psi = psi(x, mu) at the saddle point (an upper bound
// of log P when the saddle lies in the region), and whether Newton's method reached it.
struct Tilt {
  std::vector<double> x, mu;
  double psi = 0.0;
  bool solved = false;
  int iterations = 0;
};
Tilt solve_tilt(const Factor& factor, const Interrupt* interrupt = nullptr);

// psi(x, mu) and its gradient (x part first, then mu part; each of length n - 1).
double tilt_function(const Factor& factor, std::span<const double> x, std::span<const double> mu,
                     std::span<double> gradient);

// The estimate over `shifts` randomizations of the lattice driver's point set
// (lattice::PointSet of lattice::point_kind), growing the points per randomization by the
// sizes that the error predicts (lattice/passes.hpp: 2^k and 3 2^(k-1) points) until it is
// small enough.
struct Estimate {
  double log_value = 0.0;
  double log_error = 0.0;       // on the log scale
  double relative_error = 0.0;  // error multiple times the standard error, over the mean
  bool converged = false;
  std::int64_t evaluations = 0;
};

struct EstimateOptions {
  double log_tolerance = 1e-3;  // stop when log_error <= this
  std::int64_t max_evaluations = 1'000'000;
  std::uint64_t seed = 0;
  unsigned shifts = 12;
  unsigned threads = 1;  // blocks of points are shared among threads; the same bits for any
  const Interrupt* interrupt = nullptr;  // polled between passes and after each block
};

// Tilted importance sampling with the tilt mu (all zeros: the plain conditioned integrand).
Estimate estimate_log(const Factor& factor, const Tilt& tilt, const EstimateOptions& options);

// The multiple of the standard error over the shifts that the error reports. The 0.995
// quantile of Student's t with 11 degrees of freedom (12 shifts) is 3.106, but stopping at
// the first pass whose error is small enough favours passes whose spread came out small, and
// for a few variables the shifts' estimates have heavier tails than a normal's: over 4000
// seeds, the first pass (512 points per shift) of equicorrelated orthants at 0 missed 4.0
// standard errors in 0.43% of runs at n = 3 and 0.13% to 0.30% at n = 4 to 20 (Student's t
// gives 0.21%), about the same with 128 points per shift, so a larger first pass does not
// help; 4.5 missed in 0.25% at n = 3 and at most 0.18% beyond. Pooled over n = 3, 6, 12, 20,
// tolerances 1e-2 and 1e-3 and 500 seeds 1000 apart each, 4.0 missed in 15 of 4000 runs
// (worst 1.36 times the error), 4.5 in 8 (worst 1.21).
inline constexpr double error_multiple = 4.5;
// The convergence rate of the relative error in the number of points that sizes the next
// pass: the error multiple above was measured with it, so it stays apart from the lattice
// driver's.
inline constexpr double convergence_rate = 1.0;

// The estimate from the randomizations' log means (log_means[s], the log of randomization
// s's mean weight): log P = ref + log(mean), ref the largest log mean and mean that of the
// ratios e^(log_means[s] - ref), written to `ratios`; its relative error is error_multiple
// standard errors of the mean over the mean, its log error -log(1 - relative error). Where
// every weight vanished, log P = -inf and both errors are infinite.
struct LogSpread {
  double log_value, relative_error, log_error, mean;
};
LogSpread log_spread(std::span<const double> log_means, std::span<double> ratios);

}  // namespace tavolimbra::tilting
