// The tilted sampler's step over a block of points and the dense kernels of the tilt's
// Newton steps, on the numerics layer's vector kernels (compiled per instruction set with
// Highway and chosen when first called, as the lattice driver's kernels are).
#pragma once

#include <cstddef>

namespace tavolimbra::tilting {

// How a step's limits are formed: both finite or infinite (general), or an open lower or
// upper end, where the interval's far end has Phi 0 after the reflection and is not computed.
enum class LimitKind { general, lower_open, upper_open };

// Largest number of points of one tilted_step call.
inline constexpr std::size_t max_step_points = 256;

// One step of the tilted sampler over `points` points (a multiple of 16, at most
// max_step_points): per point the interval [a, b] = [(lower - s) - mu, (upper - s) - mu] of a
// standard normal. Without `draw`, logw += log(Phi(b) - Phi(a)). With it, t is the
// u-quantile of N(0, 1) truncated to [a, b], z = mu + t and
// logw += log(Phi(b) - Phi(a)) + mu (mu/2 - z).
// Intervals centred above 0 are reflected so that both ends' Phi keep their relative
// accuracy, and the quantile of a probability above 1/2 is taken from its complement. A
// point whose interval lies beyond Phi's normal doubles (b below -36 after the reflection),
// whose mass cancels (below 2^-10 of Phi(b)), or whose draw would go below 1e-290 is taken by
// the scalar log-scale functions (truncated_normal_quantile, log_normal_interval) instead.
// A point's result depends only on its own inputs (and on whether the instruction set fuses
// multiply-adds), not on its position or on the other points.
void tilted_step(LimitKind kind, bool draw, double lower, double upper, double mu, const double* s,
                 const double* u, double* z, double* logw, std::size_t points);
// The same step that also writes each point's log(Phi(b) - Phi(a)) to log_mass (the terms the
// gradient's reverse sweep divides the densities at the ends by); z and logw get the same bits.
void tilted_step(LimitKind kind, bool draw, double lower, double upper, double mu, const double* s,
                 const double* u, double* z, double* logw, double* log_mass, std::size_t points);

// The derivatives of one step's log weight in its interval's ends, from the sums s, draws z,
// coordinates u and log masses of a tilted_step with the same limits and mu (points a
// multiple of the vectors' lanes, at most max_step_points): with
// [a, b] = [(lower - s) - mu, (upper - s) - mu], d log(Phi(b) - Phi(a)) / da and / db, and
// where the step drew t = z - mu, the draw's share through t (Phi(t) = Phi(a) + u (Phi(b) -
// Phi(a))) times zbar = d logw / dz: dlower = -phi(a)/mass + zbar (1 - u) phi(a)/phi(t),
// dupper = phi(b)/mass + zbar u phi(b)/phi(t). The ratios are exponentials of differences of
// logs, so they hold where the densities and masses underflow; those below e^-708 count as 0,
// and those above e^708 go through the scalar exponential.
void tilted_step_derivatives(LimitKind kind, bool drew, double lower, double upper, double mu,
                             const double* s, const double* z, const double* u,
                             const double* log_mass, const double* zbar, double* dlower,
                             double* dupper, std::size_t points);

// Y_ij += a_i x_j for begin <= i <= j < end (Y row-major with `stride`): the rank-one updates
// of an upper triangle by rows that build and factor the Newton step's Schur complement.
void upper_rank_one(const double* a, const double* x, double* Y, std::size_t stride,
                    std::size_t begin, std::size_t end);

}  // namespace tavolimbra::tilting
