// The lattice integrand's step and inner-product kernels (kernels.hpp), compiled once per
// instruction set with Highway and dispatched to the best one the processor has. The inner
// products are register-blocked as a matrix library's panel update: a panel of steps times
// two vectors of points are accumulated in registers while the rows of drawn coordinates
// stream past once.
#include "lattice/kernels.hpp"

#include <cstddef>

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

// One step on the vector or group of vectors at point p (tag T); with `draw`, y receives the
// argument of Phi^-1.
template <StepKind kind, bool draw, class T>
HWY_INLINE void StepAt(T d, const double* HWY_RESTRICT lo, const double* HWY_RESTRICT hi,
                       const double* HWY_RESTRICT w, double* HWY_RESTRICT f, double* HWY_RESTRICT y,
                       std::size_t p) {
  using V = nk::VecOf<T>;
  const V zero = Zero(d);
  V lower, upper;  // Phi of the (reflected) interval's ends
  auto flip = Lt(zero, zero);
  if constexpr (kind == StepKind::general) {
    const V l = LoadU(d, lo + p), h = LoadU(d, hi + p);
    flip = Gt(Add(l, h), zero);
    lower = nk::Phi(d, IfThenElse(flip, Neg(h), l));
    upper = nk::Phi(d, IfThenElse(flip, Neg(l), h));
  } else if constexpr (kind == StepKind::lower_open) {
    lower = zero;
    upper = nk::Phi(d, LoadU(d, hi + p));
  } else {
    lower = zero;
    upper = nk::Phi(d, Neg(LoadU(d, lo + p)));
  }
  const V width = IfThenElseZero(Gt(upper, lower), Sub(upper, lower));
  StoreU(Mul(LoadU(d, f + p), width), d, f + p);
  if constexpr (draw) {
    // The argument of Phi^-1, kept in y until Step draws from all of them at once.
    const V wp = LoadU(d, w + p);
    if constexpr (kind == StepKind::general) {
      StoreU(IfThenElse(flip, NegMulAdd(wp, width, upper), MulAdd(wp, width, lower)), d, y + p);
    } else if constexpr (kind == StepKind::lower_open) {
      StoreU(Mul(wp, width), d, y + p);
    } else {
      StoreU(NegMulAdd(wp, width, upper), d, y + p);
    }
  }
}

// Groups of vectors, then single vectors for the rest of the points.
template <StepKind kind, bool draw>
HWY_INLINE void Step(const double* HWY_RESTRICT lo, const double* HWY_RESTRICT hi,
                     const double* HWY_RESTRICT w, double* HWY_RESTRICT f, double* HWY_RESTRICT y,
                     std::size_t points) {
  using D = hn::ScalableTag<double>;
  // Vectors per group (measured on AVX2): one Phi per point takes groups of 6, two Phi per
  // point and Phi^-1's rationals groups of 4.
  constexpr int phi_group = kind == StepKind::general ? 4 : 6;
  constexpr int group_vectors = 4;
  const D d;
  const nk::GroupTag<D, phi_group> g;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t p = 0;
  for (; p + phi_group * lanes <= points; p += phi_group * lanes) {
    StepAt<kind, draw>(g, lo, hi, w, f, y, p);
  }
  for (; p < points; p += lanes) StepAt<kind, draw>(d, lo, hi, w, f, y, p);
  if constexpr (draw) {
    // y = Phi^-1 of the arguments (the tail arm only where needed), then the reflected
    // intervals' draws mirrored back.
    for (std::size_t i = 0; i < points; i += nk::compact_capacity) {
      nk::PhiInverseCompacted<group_vectors>(d, y + i, y + i,
                                             std::min(nk::compact_capacity, points - i));
    }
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

}  // namespace tavolimbra::lattice::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tavolimbra::lattice {

HWY_EXPORT(StepBlock);
HWY_EXPORT(PanelSums);
HWY_EXPORT(AddProducts);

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

}  // namespace tavolimbra::lattice
#endif
