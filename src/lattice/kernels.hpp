// The lattice integrand's kernels over a block of points (structure of arrays, points
// contiguous): one conditioned step (the interval's probability by Phi, the product, the draw
// by Phi^-1) and the inner products of the factor's rows with the drawn coordinates, blocked
// over several steps so that each row of drawn coordinates is read once per panel of steps.
// They run on the numerics layer's vector kernels, compiled per instruction set and chosen
// when first called (kernels.cpp), as is the chi scale of t.
#pragma once

#include <cstddef>
#include <limits>

#include "numerics/normal.hpp"

// The loops around the kernels (forming limits, sums over points, the factor's updates) are
// compiled for AVX2 and for the baseline target and chosen when the library loads (the same
// IEEE operations in the same order, so the same bits). Under ThreadSanitizer, whose runtime
// is not up when such load-time resolvers run, there is only the baseline version.
#if defined(__SANITIZE_THREAD__)
#define TAVOLIMBRA_LATTICE_CLONES
#else
#define TAVOLIMBRA_LATTICE_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

namespace tavolimbra::lattice {

// How a step's interval is formed: both limits from the data (general), or an open lower or
// upper end with no deterministic variable cutting it. An open end makes Phi of that end 0
// (after the reflection below), so it is not computed; the bits are those of the general form.
enum class StepKind { general, lower_open, upper_open };
// The kind of a step whose limits are lower and upper before the conditional mean moves them.
inline StepKind step_kind(double lower, double upper) {
  return lower == -std::numeric_limits<double>::infinity()  ? StepKind::lower_open
         : upper == std::numeric_limits<double>::infinity() ? StepKind::upper_open
                                                            : StepKind::general;
}

// One step over `points` points (a multiple of 16): the width of each point's interval
// [lo, hi] multiplies f; with `draw`, y = Phi^{-1}(Phi(lo) + w width) is drawn in it.
// Intervals centred above 0 are reflected, so both limits' Phi keep their relative accuracy
// (no 1 - Phi cancellation); there the draw is y = -Phi^-1(Phi(-lo) - w width), the same
// point in the mirrored frame, so y stays continuous in w and in the earlier coordinates
// where the reflection switches on (a jump would cost the lattice rule its order).
// A two-sided interval whose vector difference of Phi would lose more than 4 bits (after the
// reflection, Phi(lo) above 15/16 of Phi(hi); such an interval is narrow: width w and midpoint
// m with w (|m| + 1) <= 1/4) takes its mass from the scalar family instead
// (numerics::normal_interval, full relative accuracy), and its draw's argument from that mass.
void step_block(StepKind kind, bool draw, const double* lo, const double* hi, const double* w,
                double* f, double* y, std::size_t points);
bool interval_cancels(double lo, double hi);

// The step's reflection: an interval centred above 0 mirrored into the lower half.
struct Reflected {
  double lo, hi;
  bool flip;
};
inline Reflected reflected(double lo, double hi) {
  const bool flip = lo + hi > 0.0;
  return {flip ? -hi : lo, flip ? -lo : hi, flip};
}

// interval_cancels in two parts: narrow (lo < hi and, after the reflection, w (|m| + 1) <=
// narrow_limit), which needs no Phi; then Phi(lo) above cancel_ratio of Phi(hi).
inline constexpr double narrow_limit = 0.25;
inline constexpr double cancel_ratio = 0.9375;
inline bool interval_is_narrow(double lo, double hi) {
  if (!(lo < hi)) return false;
  const Reflected r = reflected(lo, hi);
  return numerics::normal_interval_is_narrow(r.lo, r.hi, narrow_limit);
}

// Steps per panel of panel_sums.
inline constexpr std::size_t panel_steps = 6;

// The coefficient rows are those of Factor: row k at k(k-1)/2, k entries; y holds the drawn
// coordinates, row m at y + m * points. Every sum runs over m in increasing order with one
// fused multiply-add per term (where the target has them), so the panel, the row and the
// partial forms give the same bits; add_products skips coefficients that are exactly 0, which
// changes no bit (adding 0 * y, y finite, leaves a sum as it is).
//
// sums[(j - first) * points + p] = sum_{m < first} coef_jm y_m[p] for the `count` steps
// j = first, ..., first + count - 1 (count <= panel_steps), in one sweep over the rows y_m.
void panel_sums(const double* coefficients, std::size_t first, std::size_t count, const double* y,
                double* sums, std::size_t points);
// s[p] += sum_{m = from}^{to - 1} row[m] y_m[p].
void add_products(const double* row, std::size_t from, std::size_t to, const double* y, double* s,
                  std::size_t points);

// The t problem's chi scale over `points` points (a multiple of 16): from the first lattice
// coordinate w, R = e^(delta/2) with delta = d0 + s logit(w) into r, and f multiplied by the
// weight exp(log_constant - x g(delta)) / (w (1 - w)), g(delta) = e^delta - 1 - delta (the
// transform and its parameters: lattice.cpp, scale_transform).
void chi_scale(double x, double d0, double s, double log_constant, const double* w, double* r,
               double* f, std::size_t points);

// Phi and Phi^-1 of one value: the numerics layer's vector kernels, with their bits (the
// factor's ordering uses them).
inline double phi(double z) { return numerics::phi(z); }
inline double phi_inverse(double p) { return numerics::phi_inverse(p); }

}  // namespace tavolimbra::lattice
