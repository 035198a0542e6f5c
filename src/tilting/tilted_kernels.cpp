// The tilted sampler's step (tilted_kernels.hpp), compiled once per instruction set with
// Highway and dispatched to the best one the processor has: Phi of both ends, the log of the
// mass and the draw's Phi^-1 argument for every point in vectors, Phi^-1 with its tail arm on
// a compact list, then the draw clamped into the interval; the few points outside the
// vectors' range go through the scalar log-scale functions. Beside it the rank-one updates
// of the tilt's Newton steps.
#include "tilting/tilted_kernels.hpp"

#include <cmath>
#include <cstddef>

#include "numerics/simd_targets.hpp"
#include "tilting/log_normal.hpp"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tilting/tilted_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "numerics/normal_inl.hpp"

HWY_BEFORE_NAMESPACE();
namespace tavolimbra::tilting::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace nk = tavolimbra::numerics::HWY_NAMESPACE;

namespace {

// Below this (after the reflection) the upper end's Phi nears the end of the normal doubles
// (Phi(-36) = 1.1e-284): the scalar log-scale path takes the point.
constexpr double vector_floor = -36.0;
// A mass below this share of Phi(b) has lost more than 10 bits to the difference.
constexpr double cancellation_share = 0x1p-10;
// The smallest Phi^-1 argument of the vector path (the kernel clamps at 1e-300).
constexpr double smallest_argument = 1e-290;

// Per call: Phi^-1's argument (then its value), the draw's sign, the log of the mass, and 1
// where the vector path holds (0: the scalar path takes the point).
struct Scratch {
  HWY_ALIGN double arg[max_step_points];
  HWY_ALIGN double sign[max_step_points];
  HWY_ALIGN double log_mass[max_step_points];
  HWY_ALIGN double fast[max_step_points];
};

// The interval of the points at p: [a, b] = [(lower - s) - mu, (upper - s) - mu].
template <LimitKind kind, class T, class V = nk::VecOf<T>>
HWY_INLINE void Interval(T d, double lower, double upper, double mu, const double* s, std::size_t p,
                         V& a, V& b) {
  const V sv = LoadU(d, s + p);
  const V m = Set(d, mu);
  if constexpr (kind != LimitKind::lower_open) a = Sub(Sub(Set(d, lower), sv), m);
  if constexpr (kind != LimitKind::upper_open) b = Sub(Sub(Set(d, upper), sv), m);
}

// Everything but Phi^-1 for the points at p.
template <LimitKind kind, bool draw, class T>
HWY_INLINE void Prepare(T d, double lower, double upper, double mu, const double* s,
                        const double* u, double* logw, Scratch& w, std::size_t p) {
  using V = nk::VecOf<T>;
  const V zero = Zero(d), one = Set(d, 1.0);
  V a = zero, b = zero;
  Interval<kind>(d, lower, upper, mu, s, p, a, b);
  // The reflected interval [ra, rb] lies centred at or below 0 (so ra <= 0): its Phi(ra) and
  // the tail Phi(-|rb|) keep their relative accuracy.
  V ra = zero, rb;
  auto flip = Lt(zero, zero);
  if constexpr (kind == LimitKind::general) {
    flip = Gt(Add(a, b), zero);
    ra = IfThenElse(flip, Neg(b), a);
    rb = IfThenElse(flip, Neg(a), b);
  } else if constexpr (kind == LimitKind::lower_open) {
    rb = b;
  } else {
    rb = Neg(a);
  }
  const V tail = nk::Phi(d, Neg(Abs(rb)));
  const auto positive = Gt(rb, zero);
  const V phi_b = IfThenElse(positive, Sub(one, tail), tail);
  const V phi_a = kind == LimitKind::general ? nk::Phi(d, ra) : zero;
  const V mass = Sub(phi_b, phi_a);
  // In range and without cancellation (false for NaN).
  auto ok = Gt(IfThenElseZero(Ge(rb, Set(d, vector_floor)), mass),
               Mul(phi_b, Set(d, cancellation_share)));
  if constexpr (draw) {
    // The draw's probability in the reflected frame, u mirrored with it so that the draw
    // stays increasing in u; above 1/2 its complement from the upper end's tail.
    const V uv = LoadU(d, u + p);
    V uu = uv;
    if constexpr (kind == LimitKind::general) uu = IfThenElse(flip, Sub(one, uv), uv);
    if constexpr (kind == LimitKind::upper_open) uu = Sub(one, uv);
    const V sf_b = IfThenElse(positive, tail, Sub(one, tail));
    const V lower_p = MulAdd(uu, mass, phi_a);
    const V upper_p = MulAdd(Sub(one, uu), mass, sf_b);
    const auto upper_side = Gt(lower_p, Set(d, 0.5));
    const V arg = IfThenElse(upper_side, upper_p, lower_p);
    ok = Ge(IfThenElseZero(ok, arg), Set(d, smallest_argument));
    V sign = IfThenElse(upper_side, Set(d, -1.0), one);
    if constexpr (kind == LimitKind::general) sign = IfThenElse(flip, Neg(sign), sign);
    if constexpr (kind == LimitKind::upper_open) sign = Neg(sign);
    StoreU(IfThenElse(ok, arg, Set(d, 0.5)), d, w.arg + p);
    StoreU(sign, d, w.sign + p);
  }
  const V log_mass = nk::LogPositive(d, IfThenElse(ok, mass, one));
  StoreU(IfThenElseZero(ok, one), d, w.fast + p);
  StoreU(log_mass, d, w.log_mass + p);
  if constexpr (!draw) StoreU(Add(LoadU(d, logw + p), IfThenElseZero(ok, log_mass)), d, logw + p);
}

// The draw from Phi^-1's value: signed, clamped into [a, b], shifted by mu, and its weight.
template <LimitKind kind, class T>
HWY_INLINE void Finish(T d, double lower, double upper, double mu, const double* s, double* z,
                       double* logw, const Scratch& w, std::size_t p) {
  using V = nk::VecOf<T>;
  const V zero = Zero(d);
  V a = zero, b = zero;
  Interval<kind>(d, lower, upper, mu, s, p, a, b);
  V t = Mul(LoadU(d, w.sign + p), LoadU(d, w.arg + p));
  if constexpr (kind != LimitKind::lower_open) t = IfThenElse(Lt(t, a), a, t);
  if constexpr (kind != LimitKind::upper_open) t = IfThenElse(Gt(t, b), b, t);
  const V m = Set(d, mu);
  const V zz = Add(m, t);
  const V weight = Add(LoadU(d, w.log_mass + p), Mul(m, Sub(Mul(Set(d, 0.5), m), zz)));
  const auto ok = Gt(LoadU(d, w.fast + p), zero);
  StoreU(zz, d, z + p);
  StoreU(Add(LoadU(d, logw + p), IfThenElseZero(ok, weight)), d, logw + p);
}

template <LimitKind kind, bool draw>
HWY_INLINE void Step(double lower, double upper, double mu, const double* s, const double* u,
                     double* z, double* logw, double* log_mass, std::size_t points) {
  using D = hn::ScalableTag<double>;
  constexpr int group = 4;
  const D d;
  const nk::GroupTag<D, group> g;
  const std::size_t lanes = hn::Lanes(d);
  Scratch w;
  std::size_t p = 0;
  for (; p + group * lanes <= points; p += group * lanes)
    Prepare<kind, draw>(g, lower, upper, mu, s, u, logw, w, p);
  for (; p < points; p += lanes) Prepare<kind, draw>(d, lower, upper, mu, s, u, logw, w, p);
  if constexpr (draw) {
    nk::PhiInverseCompacted<group>(d, w.arg, w.arg, points);
    for (p = 0; p + group * lanes <= points; p += group * lanes)
      Finish<kind>(g, lower, upper, mu, s, z, logw, w, p);
    for (; p < points; p += lanes) Finish<kind>(d, lower, upper, mu, s, z, logw, w, p);
  }
  // The points the vectors do not take, on the log scale.
  for (p = 0; p < points; ++p) {
    if (w.fast[p] != 0.0) {
      if (log_mass) log_mass[p] = w.log_mass[p];
      continue;
    }
    const double a = (lower - s[p]) - mu, b = (upper - s[p]) - mu;
    double lm;
    if constexpr (draw) {
      const double t = truncated_normal_quantile(a, b, u[p], &lm);
      z[p] = mu + t;
      logw[p] += lm + mu * (0.5 * mu - z[p]);
    } else {
      lm = log_normal_interval(a, b);
      logw[p] += lm;
    }
    if (log_mass) log_mass[p] = lm;
  }
}

// log phi(x) = -x^2/2 - log(2 pi)/2 with the scalar function's operations.
template <class D, class V = nk::VecOf<D>>
HWY_INLINE V LogDensity(D d, V x) {
  return Sub(Mul(Mul(Set(d, -0.5), x), x), Set(d, 0.91893853320467274178));
}

// e^x for x <= 708: 0 below -708 (where e^x is below the normal doubles).
template <class D, class V = nk::VecOf<D>>
HWY_INLINE V ExpRatio(D d, V x) {
  const V lowest = Set(d, -708.0);
  const V e = nk::ExpTwoPart(d, Min(Max(x, lowest), Set(d, 708.0)), Zero(d));
  return IfThenZeroElse(Lt(x, lowest), e);
}

template <LimitKind kind, bool drew>
HWY_INLINE void Derivatives(double lower, double upper, double mu, const double* s, const double* z,
                            const double* u, const double* log_mass, const double* zbar,
                            double* dlower, double* dupper, std::size_t points) {
  using D = hn::ScalableTag<double>;
  using V = hn::Vec<D>;
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const V one = Set(d, 1.0), largest = Set(d, 708.0);
  HWY_ALIGN double fast[max_step_points];
  for (std::size_t p = 0; p < points; p += lanes) {
    V a = Zero(d), b = Zero(d);
    Interval<kind>(d, lower, upper, mu, s, p, a, b);
    const V lp = LoadU(d, log_mass + p);
    V la_lp = Zero(d), lb_lp = Zero(d), la = Zero(d), lb = Zero(d);
    auto ok = Eq(lp, lp);
    if constexpr (kind != LimitKind::lower_open) {
      la = LogDensity(d, a);
      la_lp = Sub(la, lp);
      ok = And(ok, Le(la_lp, largest));
    }
    if constexpr (kind != LimitKind::upper_open) {
      lb = LogDensity(d, b);
      lb_lp = Sub(lb, lp);
      ok = And(ok, Le(lb_lp, largest));
    }
    V lo = Neg(kind != LimitKind::lower_open ? ExpRatio(d, la_lp) : Zero(d));
    V hi = kind != LimitKind::upper_open ? ExpRatio(d, lb_lp) : Zero(d);
    if constexpr (drew) {
      const V lt = LogDensity(d, Sub(LoadU(d, z + p), Set(d, mu)));
      const V zb = LoadU(d, zbar + p), uv = LoadU(d, u + p);
      if constexpr (kind != LimitKind::lower_open) {
        const V x = Sub(la, lt);
        ok = And(ok, Le(x, largest));
        lo = Add(lo, Mul(Mul(zb, Sub(one, uv)), ExpRatio(d, x)));
      }
      if constexpr (kind != LimitKind::upper_open) {
        const V x = Sub(lb, lt);
        ok = And(ok, Le(x, largest));
        hi = Add(hi, Mul(Mul(zb, uv), ExpRatio(d, x)));
      }
    }
    StoreU(lo, d, dlower + p);
    StoreU(hi, d, dupper + p);
    StoreU(IfThenElseZero(ok, one), d, fast + p);
  }
  // Ratios beyond e^708 (and infinite log masses), by the scalar exponential.
  const auto ratio = [](double x, double y) { return x == -HUGE_VAL ? 0.0 : std::exp(x - y); };
  for (std::size_t p = 0; p < points; ++p) {
    if (fast[p] != 0.0) continue;
    const double a = (lower - s[p]) - mu, b = (upper - s[p]) - mu;
    const double la = log_normal_density(a), lb = log_normal_density(b);
    double lo = -ratio(la, log_mass[p]), hi = ratio(lb, log_mass[p]);
    if constexpr (drew) {
      const double lt = log_normal_density(z[p] - mu);
      lo += zbar[p] * (1.0 - u[p]) * ratio(la, lt);
      hi += zbar[p] * u[p] * ratio(lb, lt);
    }
    dlower[p] = lo;
    dupper[p] = hi;
  }
}

}  // namespace

void TiltedDerivatives(LimitKind kind, bool drew, double lower, double upper, double mu,
                       const double* s, const double* z, const double* u, const double* log_mass,
                       const double* zbar, double* dlower, double* dupper, std::size_t points) {
#define TAVOLIMBRA_DERIVATIVES(K)                                                                \
  return drew ? Derivatives<K, true>(lower, upper, mu, s, z, u, log_mass, zbar, dlower, dupper,  \
                                     points)                                                     \
              : Derivatives<K, false>(lower, upper, mu, s, z, u, log_mass, zbar, dlower, dupper, \
                                      points)
  switch (kind) {
    case LimitKind::general:
      TAVOLIMBRA_DERIVATIVES(LimitKind::general);
    case LimitKind::lower_open:
      TAVOLIMBRA_DERIVATIVES(LimitKind::lower_open);
    case LimitKind::upper_open:
      TAVOLIMBRA_DERIVATIVES(LimitKind::upper_open);
  }
#undef TAVOLIMBRA_DERIVATIVES
}

void TiltedStep(LimitKind kind, bool draw, double lower, double upper, double mu, const double* s,
                const double* u, double* z, double* logw, double* log_mass, std::size_t points) {
  switch (kind) {
    case LimitKind::general:
      return draw
                 ? Step<LimitKind::general, true>(lower, upper, mu, s, u, z, logw, log_mass, points)
                 : Step<LimitKind::general, false>(lower, upper, mu, s, u, z, logw, log_mass,
                                                   points);
    case LimitKind::lower_open:
      return draw ? Step<LimitKind::lower_open, true>(lower, upper, mu, s, u, z, logw, log_mass,
                                                      points)
                  : Step<LimitKind::lower_open, false>(lower, upper, mu, s, u, z, logw, log_mass,
                                                       points);
    case LimitKind::upper_open:
      return draw ? Step<LimitKind::upper_open, true>(lower, upper, mu, s, u, z, logw, log_mass,
                                                      points)
                  : Step<LimitKind::upper_open, false>(lower, upper, mu, s, u, z, logw, log_mass,
                                                       points);
  }
}

void UpperRankOne(const double* HWY_RESTRICT a, const double* HWY_RESTRICT x,
                  double* HWY_RESTRICT Y, std::size_t stride, std::size_t begin, std::size_t end) {
  const hn::ScalableTag<double> d;
  const std::size_t lanes = hn::Lanes(d);
  for (std::size_t i = begin; i < end; ++i) {
    const double ai = a[i];
    if (ai == 0.0) continue;
    const auto av = hn::Set(d, ai);
    double* HWY_RESTRICT yi = Y + i * stride;
    std::size_t j = i;
    for (; j + lanes <= end; j += lanes)
      hn::StoreU(hn::MulAdd(av, hn::LoadU(d, x + j), hn::LoadU(d, yi + j)), d, yi + j);
    for (; j < end; ++j) yi[j] += ai * x[j];
  }
}

}  // namespace tavolimbra::tilting::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tavolimbra::tilting {

HWY_EXPORT(TiltedStep);
HWY_EXPORT(UpperRankOne);
HWY_EXPORT(TiltedDerivatives);

void tilted_step_derivatives(LimitKind kind, bool drew, double lower, double upper, double mu,
                             const double* s, const double* z, const double* u,
                             const double* log_mass, const double* zbar, double* dlower,
                             double* dupper, std::size_t points) {
  HWY_DYNAMIC_DISPATCH(TiltedDerivatives)
  (kind, drew, lower, upper, mu, s, z, u, log_mass, zbar, dlower, dupper, points);
}

void tilted_step(LimitKind kind, bool draw, double lower, double upper, double mu, const double* s,
                 const double* u, double* z, double* logw, std::size_t points) {
  HWY_DYNAMIC_DISPATCH(TiltedStep)(kind, draw, lower, upper, mu, s, u, z, logw, nullptr, points);
}

void tilted_step(LimitKind kind, bool draw, double lower, double upper, double mu, const double* s,
                 const double* u, double* z, double* logw, double* log_mass, std::size_t points) {
  HWY_DYNAMIC_DISPATCH(TiltedStep)(kind, draw, lower, upper, mu, s, u, z, logw, log_mass, points);
}

void upper_rank_one(const double* a, const double* x, double* Y, std::size_t stride,
                    std::size_t begin, std::size_t end) {
  HWY_DYNAMIC_DISPATCH(UpperRankOne)(a, x, Y, stride, begin, end);
}

}  // namespace tavolimbra::tilting
#endif
