// The lattice integrand's step, inner-product and chi-scale kernels (kernels.hpp), compiled once
// per instruction set with Highway and dispatched to the best one the processor has. The inner
// products are register-blocked as a matrix library's panel update: a panel of steps times
// two vectors of points are accumulated in registers while the rows of drawn coordinates
// stream past once.
#include "lattice/kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numerics/normal.hpp"
#include "numerics/simd_targets.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lattice/kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "numerics/normal_inl.hpp"

HWY_BEFORE_NAMESPACE();
namespace tavolimbra::lattice::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace nk = tavolimbra::numerics::HWY_NAMESPACE;

namespace {

// out = Phi(x) (Phi(-x) with `negate`) over n points, n a multiple of the vector length: groups
// of vectors (Phi's Horner chain keeps two registers per vector, so eight of them overlap),
// then single vectors. out may equal x.
template <bool negate>
HWY_NOINLINE void PhiPass(const double* x, double* out, std::size_t n) {
  using D = hn::ScalableTag<double>;
  constexpr int phi_group = 8;
  const D d;
  const nk::GroupTag<D, phi_group> g;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t p = 0;
  for (; p + phi_group * lanes <= n; p += phi_group * lanes) {
    const auto v = LoadU(g, x + p);
    StoreU(nk::Phi(g, negate ? Neg(v) : v), g, out + p);
  }
  for (; p < n; p += lanes) {
    const auto v = hn::LoadU(d, x + p);
    hn::StoreU(nk::Phi(d, negate ? hn::Neg(v) : v), d, out + p);
  }
}

// A chunk of at most step_chunk points (a multiple of the vector length) in passes: Phi of the
// reflected intervals' ends into a buffer over groups of eight vectors (both ends of a
// two-sided chunk in one pass), the widths, products and Phi^-1's arguments, then Phi^-1 (the
// tail arm only where needed) and the reflected intervals' draws mirrored back. A lane's
// operations are those of one pass over it, so its bits do not depend on the grouping.
inline constexpr std::size_t step_chunk = 128;
template <StepKind kind, bool draw>
HWY_INLINE void StepChunk(const double* HWY_RESTRICT lo, const double* HWY_RESTRICT hi,
                          const double* HWY_RESTRICT w, double* HWY_RESTRICT f,
                          double* HWY_RESTRICT y, std::size_t points) {
  using D = hn::ScalableTag<double>;
  constexpr int group_vectors = 4;  // Phi^-1's rationals
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  // The ends' Phi: lower_phi[p] and upper_phi[p] = lower_phi[step_chunk + p].
  HWY_ALIGN double lower_phi[2 * step_chunk];
  double* const upper_phi = lower_phi + step_chunk;
  // Narrow two-sided intervals, where Phi(b) - Phi(a) of the vector kernels would cancel
  // (interval_cancels): the points and their factors before the step, redone below on the
  // scalar family.
  std::size_t narrow_count = 0;
  std::uint16_t narrow_at[step_chunk];
  double narrow_f[step_chunk];
  if constexpr (kind == StepKind::general) {
    // The reflected intervals' ends, then Phi of both in one pass.
    for (std::size_t i = 0; i < points; i += lanes) {
      const auto l = hn::LoadU(d, lo + i), h = hn::LoadU(d, hi + i);
      const auto flip = hn::Gt(hn::Add(l, h), hn::Zero(d));
      hn::Store(hn::IfThenElse(flip, hn::Neg(h), l), d, lower_phi + i);
      hn::Store(hn::IfThenElse(flip, hn::Neg(l), h), d, upper_phi + i);
      const auto width = hn::Sub(h, l);
      const auto mid = hn::MulAdd(hn::Set(d, 0.5), width, l);
      const auto narrow =
          hn::Le(hn::Mul(width, hn::Add(hn::Abs(mid), hn::Set(d, 1.0))), hn::Set(d, narrow_limit));
      if (hn::AllFalse(d, narrow)) continue;
      for (std::size_t q = i; q < i + lanes; ++q) {
        if (!interval_is_narrow(lo[q], hi[q])) continue;
        narrow_at[narrow_count] = static_cast<std::uint16_t>(q);
        narrow_f[narrow_count++] = f[q];
      }
    }
    if (points == step_chunk) {
      PhiPass<false>(lower_phi, lower_phi, 2 * step_chunk);
    } else {
      PhiPass<false>(lower_phi, lower_phi, points);
      PhiPass<false>(upper_phi, upper_phi, points);
    }
    // The rest of interval_cancels on the candidates, from the ends' Phi just computed (the
    // bits of numerics::phi).
    std::size_t kept = 0;
    for (std::size_t k = 0; k < narrow_count; ++k) {
      const std::size_t q = narrow_at[k];
      if (!(lower_phi[q] > cancel_ratio * upper_phi[q])) continue;
      narrow_at[kept] = narrow_at[k];
      narrow_f[kept++] = narrow_f[k];
    }
    narrow_count = kept;
  } else if constexpr (kind == StepKind::lower_open) {
    PhiPass<false>(hi, upper_phi, points);
  } else {
    PhiPass<true>(lo, upper_phi, points);
  }
  for (std::size_t p = 0; p < points; p += lanes) {
    const auto zero = hn::Zero(d);
    const auto upper = hn::Load(d, upper_phi + p);
    const auto lower = kind == StepKind::general ? hn::Load(d, lower_phi + p) : zero;
    const auto width = hn::IfThenElseZero(hn::Gt(upper, lower), hn::Sub(upper, lower));
    hn::StoreU(hn::Mul(hn::LoadU(d, f + p), width), d, f + p);
    if constexpr (draw) {
      // The argument of Phi^-1, kept in y until the draw below.
      const auto wp = hn::LoadU(d, w + p);
      if constexpr (kind == StepKind::general) {
        const auto flip = hn::Gt(hn::Add(hn::LoadU(d, lo + p), hn::LoadU(d, hi + p)), zero);
        hn::StoreU(
            hn::IfThenElse(flip, hn::NegMulAdd(wp, width, upper), hn::MulAdd(wp, width, lower)), d,
            y + p);
      } else if constexpr (kind == StepKind::lower_open) {
        hn::StoreU(hn::Mul(wp, width), d, y + p);
      } else {
        hn::StoreU(hn::NegMulAdd(wp, width, upper), d, y + p);
      }
    }
  }
  for (std::size_t i = 0; i < narrow_count; ++i) {
    const std::size_t q = narrow_at[i];
    // The interval reflected as in the first pass, its mass with full relative accuracy.
    const Reflected r = reflected(lo[q], hi[q]);
    const double width = numerics::normal_interval(r.lo, r.hi);
    f[q] = narrow_f[i] * width;
    if constexpr (draw) {
      y[q] = r.flip ? std::fma(-w[q], width, upper_phi[q]) : std::fma(w[q], width, lower_phi[q]);
    }
  }
  if constexpr (draw) {
    nk::PhiInverseCompacted<group_vectors>(d, y, y, points);
    if constexpr (kind == StepKind::general) {
      for (std::size_t i = 0; i < points; i += lanes) {
        const auto flip = hn::Gt(hn::Add(hn::LoadU(d, lo + i), hn::LoadU(d, hi + i)), hn::Zero(d));
        const auto v = hn::LoadU(d, y + i);
        hn::StoreU(hn::IfThenElse(flip, hn::Neg(v), v), d, y + i);
      }
    } else if constexpr (kind == StepKind::upper_open) {
      for (std::size_t i = 0; i < points; i += lanes) {
        hn::StoreU(hn::Neg(hn::LoadU(d, y + i)), d, y + i);
      }
    }
  }
}

template <StepKind kind, bool draw>
HWY_INLINE void Step(const double* HWY_RESTRICT lo, const double* HWY_RESTRICT hi,
                     const double* HWY_RESTRICT w, double* HWY_RESTRICT f, double* HWY_RESTRICT y,
                     std::size_t points) {
  for (std::size_t i = 0; i < points; i += step_chunk) {
    StepChunk<kind, draw>(lo + i, hi + i, draw ? w + i : w, f + i, draw ? y + i : y,
                          std::min(step_chunk, points - i));
  }
}

// B steps times two vectors of points in registers, over m in [0, first).
template <std::size_t B>
HWY_INLINE void Panel(const double* HWY_RESTRICT coefficients, std::size_t first,
                      const double* HWY_RESTRICT y, double* HWY_RESTRICT sums, std::size_t points) {
  const hn::ScalableTag<double> d;
  using V = hn::Vec<decltype(d)>;
  const std::size_t lanes = hn::Lanes(d);
  const double* HWY_RESTRICT row[B];
  TAVOLIMBRA_UNROLL_GROUP for (std::size_t j = 0; j < B; ++j) {
    const std::size_t k = first + j;
    row[j] = coefficients + k * (k - 1) / 2;
  }
  for (std::size_t p = 0; p < points; p += 2 * lanes) {
    V acc0[B], acc1[B];
    TAVOLIMBRA_UNROLL_GROUP for (std::size_t j = 0; j < B; ++j) acc0[j] = acc1[j] = hn::Zero(d);
    const double* HWY_RESTRICT ym = y + p;
    for (std::size_t m = 0; m < first; ++m, ym += points) {
      const V y0 = hn::LoadU(d, ym), y1 = hn::LoadU(d, ym + lanes);
      TAVOLIMBRA_UNROLL_GROUP for (std::size_t j = 0; j < B; ++j) {
        const V c = hn::Set(d, row[j][m]);
        acc0[j] = hn::MulAdd(c, y0, acc0[j]);
        acc1[j] = hn::MulAdd(c, y1, acc1[j]);
      }
    }
    TAVOLIMBRA_UNROLL_GROUP for (std::size_t j = 0; j < B; ++j) {
      hn::StoreU(acc0[j], d, sums + j * points + p);
      hn::StoreU(acc1[j], d, sums + j * points + p + lanes);
    }
  }
}

// The chi scale on one vector of points (the transform: lattice.cpp, scale_transform).
template <class D>
HWY_INLINE void ChiScaleAt(D d, double x, double d0, double s, double log_constant,
                           const double* HWY_RESTRICT w, double* HWY_RESTRICT r,
                           double* HWY_RESTRICT f, std::size_t p) {
  using V = hn::Vec<D>;
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0);
  // w = 0 or 1 (the ends of the unit interval) would be an infinite logit; the clamp changes
  // the integral by less than 2^-53.
  const V wc =
      hn::Min(hn::Max(hn::LoadU(d, w + p), hn::Set(d, 0x1p-60)), hn::Set(d, 1.0 - 0x1p-53));
  const V log_w = nk::LogPositive(d, wc), log_1mw = nk::LogPositive(d, hn::Sub(one, wc));
  const V delta = hn::MulAdd(hn::Set(d, s), hn::Sub(log_w, log_1mw), hn::Set(d, d0));
  // g(delta) = e^delta - 1 - delta: its Taylor series near 0, where the difference would
  // cancel, and the difference itself elsewhere.
  V series = hn::Set(d, 1.0 / 6402373705728000.0);  // 1/18!
  for (const double c :
       {1.0 / 355687428096000.0, 1.0 / 20922789888000.0, 1.0 / 1307674368000.0, 1.0 / 87178291200.0,
        1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
        1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5}) {
    series = hn::MulAdd(series, delta, hn::Set(d, c));
  }
  const V g_small = hn::Mul(series, hn::Mul(delta, delta));
  // R = e^(delta/2): the clamp keeps the exponential and R^2 in range; R is 0 for every
  // purpose below delta/2 = -700, and above delta/2 = 354 the weight is taken as 0 (it is
  // below exp(-x e^708), 0 for every nu above 1e-304; the mass of R^2 > e^708 is O(nu)).
  const V half = hn::Mul(hn::Set(d, 0.5), delta);
  const V half_c = hn::Min(hn::Max(half, hn::Set(d, -700.0)), hn::Set(d, 354.0));
  const V root = nk::ExpTwoPart(d, half_c, zero);
  const V g_large = hn::Sub(hn::MulSub(root, root, one), delta);
  const V g = hn::IfThenElse(hn::Lt(hn::Abs(delta), hn::Set(d, 0.5)), g_small, g_large);
  const V log_weight =
      hn::Sub(hn::NegMulAdd(hn::Set(d, x), g, hn::Set(d, log_constant)), hn::Add(log_w, log_1mw));
  const auto alive =
      hn::And(hn::Gt(log_weight, hn::Set(d, -700.0)), hn::Lt(half, hn::Set(d, 354.0)));
  const V weight =
      hn::IfThenElseZero(alive, nk::ExpTwoPart(d, hn::IfThenElseZero(alive, log_weight), zero));
  hn::StoreU(root, d, r + p);
  hn::StoreU(hn::Mul(hn::LoadU(d, f + p), weight), d, f + p);
}

}  // namespace

void StepBlock(StepKind kind, bool draw, const double* lo, const double* hi, const double* w,
               double* f, double* y, std::size_t points) {
  switch (kind) {
    case StepKind::general:
      return draw ? Step<StepKind::general, true>(lo, hi, w, f, y, points)
                  : Step<StepKind::general, false>(lo, hi, w, f, y, points);
    case StepKind::lower_open:
      return draw ? Step<StepKind::lower_open, true>(lo, hi, w, f, y, points)
                  : Step<StepKind::lower_open, false>(lo, hi, w, f, y, points);
    case StepKind::upper_open:
      return draw ? Step<StepKind::upper_open, true>(lo, hi, w, f, y, points)
                  : Step<StepKind::upper_open, false>(lo, hi, w, f, y, points);
  }
}

void PanelSums(const double* coefficients, std::size_t first, std::size_t count, const double* y,
               double* sums, std::size_t points) {
  static_assert(panel_steps == 6);
  switch (count) {
    case 1:
      return Panel<1>(coefficients, first, y, sums, points);
    case 2:
      return Panel<2>(coefficients, first, y, sums, points);
    case 3:
      return Panel<3>(coefficients, first, y, sums, points);
    case 4:
      return Panel<4>(coefficients, first, y, sums, points);
    case 5:
      return Panel<5>(coefficients, first, y, sums, points);
    case 6:
      return Panel<6>(coefficients, first, y, sums, points);
    default:
      return;
  }
}

void AddProducts(const double* HWY_RESTRICT row, std::size_t from, std::size_t to,
                 const double* HWY_RESTRICT y, double* HWY_RESTRICT s, std::size_t points) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  for (std::size_t m = from; m < to; ++m) {
    const double c = row[m];
    if (c == 0.0) continue;
    const auto cv = hn::Set(d, c);
    const double* HWY_RESTRICT ym = y + m * points;
    for (std::size_t p = 0; p < points; p += lanes) {
      hn::StoreU(hn::MulAdd(cv, hn::LoadU(d, ym + p), hn::LoadU(d, s + p)), d, s + p);
    }
  }
}

void ChiScale(double x, double d0, double s, double log_constant, const double* HWY_RESTRICT w,
              double* HWY_RESTRICT r, double* HWY_RESTRICT f, std::size_t points) {
  const hn::ScalableTag<double> d;
  for (std::size_t p = 0; p < points; p += hn::Lanes(d)) {
    ChiScaleAt(d, x, d0, s, log_constant, w, r, f, p);
  }
}

}  // namespace tavolimbra::lattice::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tavolimbra::lattice {

bool interval_cancels(double lo, double hi) {
  if (!interval_is_narrow(lo, hi)) return false;
  const Reflected r = reflected(lo, hi);
  return numerics::phi(r.lo) > cancel_ratio * numerics::phi(r.hi);
}

HWY_EXPORT(StepBlock);
HWY_EXPORT(PanelSums);
HWY_EXPORT(AddProducts);
HWY_EXPORT(ChiScale);

void step_block(StepKind kind, bool draw, const double* lo, const double* hi, const double* w,
                double* f, double* y, std::size_t points) {
  HWY_DYNAMIC_DISPATCH(StepBlock)(kind, draw, lo, hi, w, f, y, points);
}
void panel_sums(const double* coefficients, std::size_t first, std::size_t count, const double* y,
                double* sums, std::size_t points) {
  HWY_DYNAMIC_DISPATCH(PanelSums)(coefficients, first, count, y, sums, points);
}
void add_products(const double* row, std::size_t from, std::size_t to, const double* y, double* s,
                  std::size_t points) {
  HWY_DYNAMIC_DISPATCH(AddProducts)(row, from, to, y, s, points);
}

void chi_scale(double x, double d0, double s, double log_constant, const double* w, double* r,
               double* f, std::size_t points) {
  HWY_DYNAMIC_DISPATCH(ChiScale)(x, d0, s, log_constant, w, r, f, points);
}

}  // namespace tavolimbra::lattice
#endif
