// Pass sizes of the randomized estimators (the lattice driver, the one-pass gradient, the log
// estimator and d log P): each pass grows the points per randomization to the size that the
// error and its convergence rate predict for the tolerance, in half levels of the sequence.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavolimbra::lattice {

// The most half levels one pass may add (a factor 2^8 in the points).
inline constexpr int max_growth_half_levels = 16;

// Points per randomization at half level h: 2^(h/2) for even h, 3 2^((h-3)/2) for odd h.
// Any prefix of a randomized sequence is an unbiased estimate and the randomizations stay
// independent; for scrambled Sobol' points the first 2^k points and the 2^(k-1) after them are
// both nets, so the sizes between the powers of two cost no accuracy and cut the overshoot of a
// tolerance met just past a power of two.
std::uint64_t half_level_points(int h);

// Where a run stands after a pass, for the size of the next one.
struct PassState {
  int half = 0;                       // half level of the pass just run
  std::uint64_t done = 0;             // its points per randomization
  std::size_t randomizations = 0;     // of the point set
  std::int64_t evaluations = 0;       // spent so far
  std::int64_t max_evaluations = 0;   // the budget
  int top_level = 0;                  // the point set ends at 2^top_level points
  std::uint64_t points_multiple = 1;  // a power of two that every pass size is a multiple of
  double margin = 1.1;                // the points the error predicts times this
};

// The half levels by which the next pass grows so that an error falling like N^-rate meets
// `tolerance` (the caller has found error > tolerance): the size that the error predicts with a
// margin (10%) for the spread of the error estimate, at least one half level, at most
// max_growth_half_levels, skipping sizes that are not a multiple of points_multiple, smaller
// where the budget or the point set ends; 0 when no further pass fits. A tolerance of 0 or an
// error that is not finite takes the most.
int next_pass_growth(double error, double tolerance, double rate, const PassState& state);

}  // namespace tavolimbra::lattice
