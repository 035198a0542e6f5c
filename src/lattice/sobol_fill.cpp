// One coordinate of consecutive scrambled Sobol' points as doubles, compiled once per
// instruction set with Highway. A few vectors hold the points of 2^s consecutive indices from
// a multiple of 2^s: gray(base + p) = gray(base) ^ gray(p) for p < 2^s, so each is a broadcast
// of the base's value XOR a constant of the low directions, and the next base is one XOR
// away. The digits become the double exactly, as the scalar form does.
#include "lattice/sobol_fill.hpp"

#include <bit>
#include <cstddef>

#include "numerics/simd_targets.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lattice/sobol_fill.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace tavolimbra::lattice::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Vectors per step of the vector loop.
constexpr int group = 4;

// Lane j of row b: all ones where gray(j) has bit b (for up to 8 lanes).
struct GrayBitMasks {
  alignas(64) std::uint32_t rows[3][16];
  constexpr GrayBitMasks() : rows{} {
    for (int b = 0; b < 3; ++b) {
      for (int j = 0; j < 16; ++j) rows[b][j] = ((j ^ (j >> 1)) >> b) & 1 ? ~0u : 0u;
    }
  }
  const std::uint32_t* operator[](int b) const { return rows[b]; }
};
constexpr GrayBitMasks gray_bit_masks;

void SobolFill(const std::uint32_t* HWY_RESTRICT v, std::uint32_t high, std::uint32_t low,
               std::uint32_t first, int count, double* HWY_RESTRICT w) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const hn::Rebind<std::uint32_t, decltype(d)> du;
  const int lanes = static_cast<int>(hn::Lanes(d)), span = group * lanes;
  auto scalar = [&](std::uint32_t x) {
    return static_cast<double>((static_cast<std::uint64_t>(x ^ high) << 21) | low) * 0x1p-53;
  };
  std::uint32_t i = first, x = 0;
  const std::uint32_t gray = i ^ (i >> 1);
  for (int b = 0, bits = std::bit_width(gray); b < bits; ++b) {
    x ^= v[b] & (0u - ((gray >> b) & 1u));
  }
  int p = 0;
  // One point: the next index changes gray(i) in the lowest set bit of i + 1.
  const auto step = [&] {
    w[p] = scalar(x);
    ++i;
    if (++p < count) x ^= v[std::countr_zero(i) & 31];
  };
  // Scalar up to a multiple of the span, then spans of consecutive points.
  while (p < count && (i & static_cast<std::uint32_t>(span - 1)) != 0) step();
  if (lanes <= 8 && count - p >= span) {  // the masks cover up to 8 lanes
    // The offsets of the span's points from its first, vector k holding those of points
    // k lanes + j: gray(k lanes) ^ gray(j). The shift and the top digit's flip are folded in:
    // the digits x ^ high, less 2^31, are the signed lane t, converted exactly, and the double
    // is t 2^-32 + (1/2 + low 2^-53), both parts and the sum exact.
    const int s = std::countr_zero(static_cast<unsigned>(span));
    const int lane_bits = s - 2;  // group = 4 vectors
    auto in_lane = hn::Zero(du);
    for (int b = 0; b < lane_bits; ++b) {
      in_lane = hn::Xor(in_lane, hn::And(hn::Set(du, v[b]), hn::Load(du, gray_bit_masks[b])));
    }
    decltype(in_lane) o[group];
    for (int k = 0; k < group; ++k) {
      const auto g =
          static_cast<std::uint32_t>(k * lanes) ^ static_cast<std::uint32_t>(k * lanes / 2);
      std::uint32_t across = high ^ 0x80000000u;
      for (int b = lane_bits > 0 ? lane_bits - 1 : 0; b < s; ++b) {
        across ^= v[b] & (0u - ((g >> b) & 1u));
      }
      o[k] = hn::Xor(in_lane, hn::Set(du, across));
    }
    const auto scale = hn::Set(d, 0x1p-32);
    const auto add = hn::Set(d, 0.5 + static_cast<double>(low) * 0x1p-53);
    // From a multiple i of 2^s to i + 2^s, gray changes in bits s - 1 and ctz(i + 2^s).
    const std::uint32_t carry = v[s - 1];
    for (;;) {
      const auto base = hn::Set(du, x);
      for (int k = 0; k < group; ++k) {
        const auto digits = hn::BitCast(di, hn::Xor(base, o[k]));
        hn::StoreU(hn::MulAdd(hn::PromoteTo(d, digits), scale, add), d, w + p + k * lanes);
      }
      p += span;
      i += static_cast<std::uint32_t>(span);
      if (p == count) break;
      x ^= carry ^ v[std::countr_zero(i) & 31];
      if (count - p < span) break;
    }
  }
  while (p < count) step();
}

}  // namespace tavolimbra::lattice::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tavolimbra::lattice {

HWY_EXPORT(SobolFill);

void sobol_fill(const std::uint32_t* v, std::uint32_t high, std::uint32_t low, std::uint32_t first,
                int count, double* w) {
  HWY_DYNAMIC_DISPATCH(SobolFill)(v, high, low, first, count, w);
}

}  // namespace tavolimbra::lattice
#endif
