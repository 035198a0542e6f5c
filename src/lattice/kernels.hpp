// The lattice integrand's kernels over a block of points (structure of arrays, points
// contiguous): one conditioned step (the interval's probability by Phi, the product, the draw
// by Phi^-1) and the inner products of the factor's rows with the drawn coordinates, blocked
// over several steps so that each row of drawn coordinates is read once per panel of steps.
// They run on the numerics layer's vector kernels, compiled per instruction set and chosen
// when first called (kernels.cpp). Below them, exp and log on packs for the chi scale of t.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "lattice/pack.hpp"
#include "numerics/normal.hpp"

namespace tavolimbra::lattice {

// How a step's interval is formed: both limits from the data (general), or an open lower or
// upper end with no deterministic variable cutting it. An open end makes Phi of that end 0
// (after the reflection below), so it is not computed; the bits are those of the general form.
enum class StepKind { general, lower_open, upper_open };

// One step over `points` points (a multiple of 16): the width of each point's interval
// [lo, hi] multiplies f; with `draw`, y = Phi^{-1}(Phi(lo) + w width) is drawn in it.
// Intervals centred above 0 are reflected, so both limits' Phi keep their relative accuracy
// (no 1 - Phi cancellation); there the draw is y = -Phi^-1(Phi(-lo) - w width), the same
// point in the mirrored frame, so y stays continuous in w and in the earlier coordinates
// where the reflection switches on (a jump would cost the lattice rule its order).
void step_block(StepKind kind, bool draw, const double* lo, const double* hi, const double* w,
                double* f, double* y, std::size_t points);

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

// Phi and Phi^-1 of one value or of a pack: the numerics layer's vector kernels, with their
// bits (the factor's ordering and the gradient's sweeps use them).
inline double phi(double z) { return numerics::phi(z); }
inline double phi_inverse(double p) { return numerics::phi_inverse(p); }
inline Pack phi(const Pack& z) {
  Pack r;
  numerics::phi(reinterpret_cast<const double*>(&z), reinterpret_cast<double*>(&r), pack_lanes);
  return r;
}
inline Pack phi_inverse(const Pack& p) {
  Pack r;
  numerics::phi_inverse(reinterpret_cast<const double*>(&p), reinterpret_cast<double*>(&r),
                        pack_lanes);
  return r;
}

// exp(hi + lo) for hi in [-708, 708] and |lo| < 1e-3: n = round(hi/ln 2), r = hi - n ln 2 + lo
// with ln 2 in two parts (the head has 21 significant bits, so n * head is exact), then a
// degree-13 Taylor polynomial on |r| <= 0.35 (truncation below 4e-18), then the factor 2^n
// written into the exponent bits.
template <class V>
[[gnu::always_inline]] inline V exp_two_part(const V& hi, const V& lo) {
  constexpr double log2e = 1.4426950408889634;           // double nearest 1/ln 2
  constexpr double ln2_head = 0.693145751953125;         // 0x1.62e4p-1, 21 bits
  constexpr double ln2_tail = 1.4286068203094172321e-6;  // ln 2 - ln2_head
  constexpr double round_magic = 6755399441055744.0;     // 1.5 * 2^52: adds round to integers
  const V shifted = hi * log2e + round_magic;
  const V n = shifted - round_magic;
  const V r = ((hi - n * ln2_head) - n * ln2_tail) + lo;
  // Taylor coefficients 1/k!, k = 13 down to 2, written as exact quotients of integers.
  V p = broadcast<V>(1.0 / 6227020800.0);
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // The integer n sits in the low bits of `shifted`; 2^n has the biased exponent n + 1023.
  const auto n_bits = to_bits(shifted) - std::bit_cast<std::uint64_t>(round_magic);
  const V scale = from_bits((n_bits + std::uint64_t{1023}) << 52);
  return p * scale;
}

// log(x) for normal positive x: x = m 2^k with m in [sqrt(1/2), sqrt(2)), log m = 2 atanh(f),
// f = (m - 1)/(m + 1), |f| <= 0.1716, by its series to f^23 (truncation below 2e-18).
template <class V>
[[gnu::always_inline]] inline V log_positive(const V& x) {
  const auto bits = to_bits(x);
  // x in [sqrt(1/2) 2^k, sqrt(1/2) 2^(k+1)) has bits(x) - bits(sqrt(1/2)) in [k 2^52,
  // (k+1) 2^52), so the top 12 bits of that difference are k modulo 2^12.
  constexpr std::uint64_t sqrt_half_bits = 0x3fe6a09e667f3bcdULL;
  const auto k_field = (bits - sqrt_half_bits) >> 52;
  const V m = from_bits(bits - (k_field << 52));
  // k_field as a double through the 2^52 mantissa trick (it is below 2^12), then signed.
  constexpr double two52 = 4503599627370496.0;
  const V k_unsigned = from_bits(k_field | std::bit_cast<std::uint64_t>(two52)) - two52;
  const V k = select(k_unsigned >= 2048.0, k_unsigned - 4096.0, k_unsigned);
  const V f = (m - 1.0) / (m + 1.0);
  const V f2 = f * f;
  V s = broadcast<V>(1.0 / 23.0);
  s = s * f2 + 1.0 / 21.0;
  s = s * f2 + 1.0 / 19.0;
  s = s * f2 + 1.0 / 17.0;
  s = s * f2 + 1.0 / 15.0;
  s = s * f2 + 1.0 / 13.0;
  s = s * f2 + 1.0 / 11.0;
  s = s * f2 + 1.0 / 9.0;
  s = s * f2 + 1.0 / 7.0;
  s = s * f2 + 1.0 / 5.0;
  s = s * f2 + 1.0 / 3.0;
  const V log_m = 2.0 * f + 2.0 * f * f2 * s;
  constexpr double ln2_head = 0.693145751953125;
  constexpr double ln2_tail = 1.4286068203094172321e-6;
  return (k * ln2_head + log_m) + k * ln2_tail;
}

}  // namespace tavolimbra::lattice
