// A pack of 8 doubles (with 64-bit integer and mask packs of the same shape) in the
// compiler's generic vector types, so that one kernel template serves single values
// (double) and groups of 8 points: the compiler maps each pack operation onto as many
// vector instructions as the target needs, and 8 independent lanes hide the latency of the
// kernels' long recurrences. Every lane computes exactly what the double version computes
// (the same IEEE operations in the same order), so results do not depend on the target.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

// Packs are passed by value only between inlined functions of the files that include this
// header, never across a library boundary: the compilers' note on their calling convention
// (-Wpsabi) does not apply to them. The builds switch it off with a flag (CMakeLists.txt,
// setup.py) rather than a pragma here, which R's package checks count as a suppressed
// diagnostic.

// The block and factor code is compiled for AVX2 and for the baseline target and chosen when
// the library loads (the same IEEE operations in the same order, so the same bits). Under
// ThreadSanitizer, whose runtime is not up when such load-time resolvers run, there is only
// the baseline version.
#if defined(__SANITIZE_THREAD__)
#define TAVOLIMBRA_LATTICE_CLONES
#else
#define TAVOLIMBRA_LATTICE_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

namespace tavolimbra::lattice {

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

}  // namespace tavolimbra::lattice
