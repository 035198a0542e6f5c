// The lattice kernels as they were before the numerics layer, kept only as this benchmark's
// baseline: packs of 8 doubles in the compiler's generic vector types, the branch-free Phi and
// Phi^-1 written once for a double and a pack, the step and the row-by-row inner products of
// the integrand. The loops are compiled for AVX2 and the baseline and chosen when the program
// loads, as they were in the library.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "univariate/erfc_chebyshev.hpp"

namespace tavolimbra::baseline {

inline constexpr int pack_lanes = 8;
using Pack = double __attribute__((vector_size(8 * pack_lanes)));
using Bits = std::uint64_t __attribute__((vector_size(8 * pack_lanes)));
using Mask = std::int64_t __attribute__((vector_size(8 * pack_lanes)));  // -1 or 0 per lane

template <class V>
[[gnu::always_inline]] inline V broadcast(double x) {
  if constexpr (std::is_same_v<V, double>) {
    return x;
  } else {
    V r;
    for (int i = 0; i < pack_lanes; ++i) r[i] = x;
    return r;
  }
}

// Lane-wise helpers with the same names for double and for packs.
[[gnu::always_inline]] inline double select(bool m, double a, double b) { return m ? a : b; }
// As bit operations on the mask rather than `m ? a : b`, which GCC lowers partly lane by
// lane for packs wider than the target's vectors.
[[gnu::always_inline]] inline Pack select(const Mask& m, const Pack& a, const Pack& b) {
  const Bits mb = std::bit_cast<Bits>(m);
  return std::bit_cast<Pack>((std::bit_cast<Bits>(a) & mb) | (std::bit_cast<Bits>(b) & ~mb));
}

[[gnu::always_inline]] inline std::uint64_t to_bits(double a) {
  return std::bit_cast<std::uint64_t>(a);
}
[[gnu::always_inline]] inline Bits to_bits(const Pack& a) { return std::bit_cast<Bits>(a); }
[[gnu::always_inline]] inline double from_bits(std::uint64_t a) { return std::bit_cast<double>(a); }
[[gnu::always_inline]] inline Pack from_bits(const Bits& a) { return std::bit_cast<Pack>(a); }

// |a| by clearing the sign bit, for both forms (std::fabs does the same on a double).
[[gnu::always_inline]] inline double absolute(double a) { return std::fabs(a); }
[[gnu::always_inline]] inline Pack absolute(const Pack& a) {
  return from_bits(to_bits(a) & 0x7fffffffffffffffULL);
}

[[gnu::always_inline]] inline double square_root(double a) { return __builtin_sqrt(a); }
[[gnu::always_inline]] inline Pack square_root(const Pack& a) {
  Pack r;
  for (int i = 0; i < pack_lanes; ++i) r[i] = __builtin_sqrt(a[i]);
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

// Phi(z); exactly 0 below z = -37.5, where Phi is subnormal (and exp_two_part leaves its
// range); NaN in, NaN out.
template <class V>
[[gnu::always_inline]] inline V phi(const V& z) {
  constexpr double inv_sqrt2 = 0.70710678118654752440;  // double nearest 1/sqrt(2)
  constexpr double saturation = 37.5;                   // Phi(-37.5) = 4.6e-309 < 2^-1022
  const V a_raw = absolute(z);
  const V a = select(a_raw < saturation, a_raw, broadcast<V>(saturation));  // NaN: saturation
  const V x = a * inv_sqrt2;
  const V t = (8.0 * x - 30.0) / (4.0 * x + 15.0);
  // Clenshaw's recurrence; the first step (from b = bp = 0) gives bm = A24.
  V bm = broadcast<V>(erfc_chebyshev[24]), b = broadcast<V>(0.0), bp = b;
#pragma GCC unroll 24
  for (int i = 23; i >= 0; --i) {
    bp = b;
    b = bm;
    bm = t * b - bp + erfc_chebyshev[i];
  }
  // a = head + tail with head a multiple of 2^-16 (adding 1.5 * 2^36 rounds to that grid),
  // so head^2/2 is exact and a^2/2 = head^2/2 + (a - head)(a + head)/2.
  constexpr double grid_magic = 103079215104.0;  // 1.5 * 2^36
  const V head = (a + grid_magic) - grid_magic;
  const V half_head_sq = 0.5 * (head * head);
  const V half_rest = 0.5 * ((a - head) * (a + head));
  const V q_raw = exp_two_part(-half_head_sq, -half_rest) * (bm - bp) * 0.25;
  // 0 beyond the saturation, NaN for NaN.
  const V q_tail = select(a_raw == a_raw, broadcast<V>(0.0), a_raw);
  const V q = select(a_raw < saturation, q_raw, q_tail);
  return select(z > 0.0, 1.0 - q, q);
}

// Phi^{-1}(p) for p in (0, 1); p is first clamped into [1e-300, 1 - 2^-53], so the result
// stays finite (between -37.05 and 8.29).
template <class V>
[[gnu::always_inline]] inline V phi_inverse(const V& p_in) {
  constexpr double central_split = static_cast<double>(0.425f);  // as AS 241 uses it
  constexpr double central_offset = 0.180625;                    // 0.425^2
  constexpr double lowest = 1e-300;
  constexpr double highest = 1.0 - 0x1p-53;
  const V p = select(p_in > lowest, select(p_in < highest, p_in, broadcast<V>(highest)),
                     broadcast<V>(lowest));
  const V q = p - 0.5;
  // Central rational in r = 0.180625 - q^2.
  const V rc = central_offset - q * q;
  const V cn = ((((((2.5090809287301226727e+3 * rc + 3.3430575583588128105e+4) * rc +
                    6.7265770927008700853e+4) *
                       rc +
                   4.5921953931549871457e+4) *
                      rc +
                  1.3731693765509461125e+4) *
                     rc +
                 1.9715909503065514427e+3) *
                    rc +
                1.3314166789178437745e+2) *
                   rc +
               3.3871328727963666080e0;
  const V cd = ((((((5.2264952788528545610e+3 * rc + 2.8729085735721942674e+4) * rc +
                    3.9307895800092710610e+4) *
                       rc +
                   2.1213794301586595867e+4) *
                      rc +
                  5.3941960214247511077e+3) *
                     rc +
                 6.8718700749205790830e+2) *
                    rc +
                4.2313330701600911252e+1) *
                   rc +
               1.0;
  const V central_num = q * cn;
  // Tails in r = sqrt(-log(min(p, 1 - p))), split at r = 5.
  const V tail_p = select(q < 0.0, p, 1.0 - p);
  const V r = square_root(-log_positive(tail_p));
  const V rn = r - 1.6;
  const V nn = ((((((7.74545014278341407640e-4 * rn + 2.27238449892691845833e-2) * rn +
                    2.41780725177450611770e-1) *
                       rn +
                   1.27045825245236838258e0) *
                      rn +
                  3.64784832476320460504e0) *
                     rn +
                 5.76949722146069140550e0) *
                    rn +
                4.63033784615654529590e0) *
                   rn +
               1.42343711074968357734e0;
  const V nd = ((((((1.05075007164441684324e-9 * rn + 5.47593808499534494600e-4) * rn +
                    1.51986665636164571966e-2) *
                       rn +
                   1.48103976427480074590e-1) *
                      rn +
                  6.89767334985100004550e-1) *
                     rn +
                 1.67638483018380384940e0) *
                    rn +
                2.05319162663775882187e0) *
                   rn +
               1.0;
  const V rf = r - 5.0;
  const V fn = ((((((2.01033439929228813265e-7 * rf + 2.71155556874348757815e-5) * rf +
                    1.24266094738807843860e-3) *
                       rf +
                   2.65321895265761230930e-2) *
                      rf +
                  2.96560571828504891230e-1) *
                     rf +
                 1.78482653991729133580e0) *
                    rf +
                5.46378491116411436990e0) *
                   rf +
               6.65790464350110377720e0;
  const V fd = ((((((2.04426310338993978564e-15 * rf + 1.42151175831644588870e-7) * rf +
                    1.84631831751005468180e-5) *
                       rf +
                   7.86869131145613259100e-4) *
                      rf +
                  1.48753612908506148525e-2) *
                     rf +
                 1.36929880922735805310e-1) *
                    rf +
                5.99832206555887937690e-1) *
                   rf +
               1.0;
  // One division for the three rationals: choosing numerator and denominator first gives the
  // quotient of the chosen arm bit for bit (and -(a / b) is (-a) / b).
  const V tail_num = select(r <= 5.0, nn, fn);
  const V tail_den = select(r <= 5.0, nd, fd);
  const auto central = absolute(q) <= central_split;
  const V num = select(central, central_num, select(q < 0.0, -tail_num, tail_num));
  return num / select(central, cd, tail_den);
}

constexpr int block_points = 128;

[[gnu::always_inline]] inline Pack load(const double* p) {
  Pack r;
  std::memcpy(&r, p, sizeof r);
  return r;
}
[[gnu::always_inline]] inline void store(double* p, const Pack& x) { std::memcpy(p, &x, sizeof x); }

enum class StepKind { general, lower_open, upper_open };

template <StepKind kind, bool draw>
[[gnu::always_inline]] inline void step(const double* __restrict lo, const double* __restrict hi,
                                        const double* __restrict w, double* __restrict f,
                                        double* __restrict y) {
  for (int p = 0; p < block_points; p += pack_lanes) {
    Pack d, e;
    Mask flip;
    if constexpr (kind == StepKind::general) {
      const Pack l = load(lo + p), h = load(hi + p);
      flip = l + h > 0.0;
      d = phi(select(flip, -h, l));
      e = phi(select(flip, -l, h));
    } else if constexpr (kind == StepKind::lower_open) {
      d = broadcast<Pack>(0.0);
      e = phi(load(hi + p));
    } else {
      d = broadcast<Pack>(0.0);
      e = phi(-load(lo + p));
    }
    const Pack width = select(e > d, e - d, broadcast<Pack>(0.0));
    store(f + p, load(f + p) * width);
    if constexpr (draw) {
      const Pack wp = load(w + p);
      if constexpr (kind == StepKind::general) {
        const Pack v = phi_inverse(select(flip, e - wp * width, d + wp * width));
        store(y + p, select(flip, -v, v));
      } else if constexpr (kind == StepKind::lower_open) {
        store(y + p, phi_inverse(d + wp * width));
      } else {
        store(y + p, -phi_inverse(e - wp * width));
      }
    }
  }
}

[[gnu::always_inline]] inline void inner_products(const double* __restrict row, std::size_t count,
                                                  const double* __restrict y,
                                                  double* __restrict s) {
  constexpr int chunk = 16;
  for (int p0 = 0; p0 < block_points; p0 += chunk) {
    double acc[chunk] = {};
    for (std::size_t i = 0; i < count; ++i) {
      const double c = row[i];
      if (c == 0.0) continue;
      const double* __restrict yi = y + i * block_points + p0;
      for (int q = 0; q < chunk; ++q) acc[q] += c * yi[q];
    }
    for (int q = 0; q < chunk; ++q) s[p0 + q] = acc[q];
  }
}

// Entry points as the library called them: one block of 128 points per call.
[[gnu::target_clones("avx2", "default")]] inline void phi_block(const double* x, double* out) {
  for (int p = 0; p < block_points; p += pack_lanes) store(out + p, phi(load(x + p)));
}
[[gnu::target_clones("avx2", "default")]] inline void phi_inverse_block(const double* x,
                                                                        double* out) {
  for (int p = 0; p < block_points; p += pack_lanes) store(out + p, phi_inverse(load(x + p)));
}
[[gnu::target_clones("avx2", "default")]] inline void step_block(StepKind kind, const double* lo,
                                                                 const double* hi, const double* w,
                                                                 double* f, double* y) {
  switch (kind) {
    case StepKind::general:
      return step<StepKind::general, true>(lo, hi, w, f, y);
    case StepKind::lower_open:
      return step<StepKind::lower_open, true>(lo, hi, w, f, y);
    case StepKind::upper_open:
      return step<StepKind::upper_open, true>(lo, hi, w, f, y);
  }
}
// All steps' inner products of an n-step factor over one block, row by row (s: two rows).
[[gnu::target_clones("avx2", "default")]] inline void all_inner_products(const double* coefficients,
                                                                         std::size_t n,
                                                                         const double* y,
                                                                         double* s) {
  // Two rows of sums in turn, as a stand-in for the step that consumes each.
  for (std::size_t k = 1; k < n; ++k) {
    inner_products(coefficients + k * (k - 1) / 2, k, y, s + (k & 1) * block_points);
  }
}

}  // namespace tavolimbra::baseline
