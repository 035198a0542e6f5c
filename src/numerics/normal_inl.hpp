// Vector kernels of the standard normal distribution on Highway vectors, for code compiled
// once per instruction set (hwy/foreach_target.h): Phi, log Phi, Phi^-1 and the exp and log
// they are built from. Include it after hwy/highway.h inside such a file, outside any
// namespace; the kernels live in tavolimbra::numerics::HWY_NAMESPACE.
//
// Phi(z): the 25-term Chebyshev series of exp(x^2) erfc(x), x = |z|/sqrt(2), in
// t = (8x - 30)/(4x + 15), written as a polynomial in t and summed by Horner's rule, times
// exp(-z^2/2) with z^2/2 split into an exact head and a small tail, so the exponential keeps
// full relative accuracy in the tails.
// log Phi(z) for z <= 0 is -z^2/2 plus the log of the series (no exponential, so no
// underflow for any z); above 0 it is log1p(-Phi(-z)). Phi^-1(p): the rational approximations
// of Wichura's AS 241 (PPND16, Applied Statistics 37 (1988) 477-484). Every operation is a
// lane-wise IEEE operation (fused multiply-adds where the instruction set has them, as on
// AVX2 and AVX-512), so a lane's bits depend only on its input and on whether the target
// fuses multiply-adds; branches only skip arms whose lanes are all unselected.

// Per-target include guard (Highway's convention): toggled for each pass of foreach_target.
#if defined(TAVOLIMBRA_NUMERICS_NORMAL_INL_HPP) == defined(HWY_TARGET_TOGGLE)
#ifdef TAVOLIMBRA_NUMERICS_NORMAL_INL_HPP
#undef TAVOLIMBRA_NUMERICS_NORMAL_INL_HPP
#else
#define TAVOLIMBRA_NUMERICS_NORMAL_INL_HPP
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace tavolimbra::numerics::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A group of N vectors handled as one: every operation applies lane-wise to each member, so
// a kernel written once runs on one vector (a Highway tag D) or on N independent ones
// (GroupTag<D, N>) with the same bits per lane. Groups interleave N dependency chains (the
// series and polynomials are long chains of fused multiply-adds), which keeps the
// processor's floating-point units busy instead of waiting on one chain's latency.
// Loops over a group's members are unrolled at every optimisation level (at -O2 a loop over
// vectors would otherwise keep them in memory).
#define TAVOLIMBRA_UNROLL_GROUP _Pragma("GCC unroll 16")

template <class D, int N>
struct GroupTag {};
template <class D, int N>
struct Group {
  hn::Vec<D> v[N];
};
template <class D, int N>
struct GroupMask {
  hn::Mask<D> m[N];
};
template <class T>
struct VecTraits {
  using V = hn::Vec<T>;
};
template <class D, int N>
struct VecTraits<GroupTag<D, N>> {
  using V = Group<D, N>;
};
template <class T>
using VecOf = typename VecTraits<T>::V;

template <class D, int N>
HWY_INLINE Group<D, N> Set(GroupTag<D, N>, double x) {
  Group<D, N> r;
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) r.v[j] = hn::Set(D(), x);
  return r;
}
template <class D, int N>
HWY_INLINE Group<D, N> Zero(GroupTag<D, N>) {
  return Set(GroupTag<D, N>(), 0.0);
}
template <class D, int N>
HWY_INLINE Group<D, N> LoadU(GroupTag<D, N>, const double* p) {
  Group<D, N> r;
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) r.v[j] =
      hn::LoadU(D(), p + j * hn::Lanes(D()));
  return r;
}
template <class D, int N>
HWY_INLINE void StoreU(const Group<D, N>& a, GroupTag<D, N>, double* p) {
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j)
      hn::StoreU(a.v[j], D(), p + j * hn::Lanes(D()));
}
#define TAVOLIMBRA_GROUP_UNARY(name)                                               \
  template <class D, int N>                                                        \
  HWY_INLINE Group<D, N> name(const Group<D, N>& a) {                              \
    Group<D, N> r;                                                                 \
    TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) r.v[j] = hn::name(a.v[j]); \
    return r;                                                                      \
  }
#define TAVOLIMBRA_GROUP_BINARY(name, Result, result_member)                 \
  template <class D, int N>                                                  \
  HWY_INLINE Result<D, N> name(const Group<D, N>& a, const Group<D, N>& b) { \
    Result<D, N> r;                                                          \
    TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) r.result_member[j] = \
        hn::name(a.v[j], b.v[j]);                                            \
    return r;                                                                \
  }
#define TAVOLIMBRA_GROUP_TERNARY(name)                                                             \
  template <class D, int N>                                                                        \
  HWY_INLINE Group<D, N> name(const Group<D, N>& a, const Group<D, N>& b, const Group<D, N>& c) {  \
    Group<D, N> r;                                                                                 \
    TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) r.v[j] = hn::name(a.v[j], b.v[j], c.v[j]); \
    return r;                                                                                      \
  }
TAVOLIMBRA_GROUP_UNARY(Neg)
TAVOLIMBRA_GROUP_UNARY(Abs)
TAVOLIMBRA_GROUP_UNARY(Sqrt)
TAVOLIMBRA_GROUP_BINARY(Add, Group, v)
TAVOLIMBRA_GROUP_BINARY(Sub, Group, v)
TAVOLIMBRA_GROUP_BINARY(Mul, Group, v)
TAVOLIMBRA_GROUP_BINARY(Div, Group, v)
TAVOLIMBRA_GROUP_BINARY(Lt, GroupMask, m)
TAVOLIMBRA_GROUP_BINARY(Gt, GroupMask, m)
TAVOLIMBRA_GROUP_BINARY(Le, GroupMask, m)
TAVOLIMBRA_GROUP_BINARY(Ge, GroupMask, m)
TAVOLIMBRA_GROUP_BINARY(Eq, GroupMask, m)
TAVOLIMBRA_GROUP_TERNARY(MulAdd)
TAVOLIMBRA_GROUP_TERNARY(NegMulAdd)
TAVOLIMBRA_GROUP_TERNARY(MulSub)
#undef TAVOLIMBRA_GROUP_UNARY
#undef TAVOLIMBRA_GROUP_BINARY
#undef TAVOLIMBRA_GROUP_TERNARY
template <class D, int N>
HWY_INLINE Group<D, N> IfThenElse(const GroupMask<D, N>& m, const Group<D, N>& a,
                                  const Group<D, N>& b) {
  Group<D, N> r;
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) r.v[j] =
      hn::IfThenElse(m.m[j], a.v[j], b.v[j]);
  return r;
}
template <class D, int N>
HWY_INLINE Group<D, N> IfThenElseZero(const GroupMask<D, N>& m, const Group<D, N>& a) {
  Group<D, N> r;
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) r.v[j] = hn::IfThenElseZero(m.m[j], a.v[j]);
  return r;
}
template <class D, int N>
HWY_INLINE Group<D, N> IfThenZeroElse(const GroupMask<D, N>& m, const Group<D, N>& a) {
  Group<D, N> r;
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) r.v[j] = hn::IfThenZeroElse(m.m[j], a.v[j]);
  return r;
}
template <class D, int N>
HWY_INLINE bool AllTrue(GroupTag<D, N>, const GroupMask<D, N>& m) {
  bool all = true;
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) all = all && hn::AllTrue(D(), m.m[j]);
  return all;
}
template <class D, int N>
HWY_INLINE bool AllFalse(GroupTag<D, N>, const GroupMask<D, N>& m) {
  bool none = true;
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) none = none && hn::AllFalse(D(), m.m[j]);
  return none;
}

// The integer steps of exp and log on one vector and on a group.
// 2^n from `shifted` = n + 1.5 * 2^52 (n an integer in the low bits): the biased exponent
// n + 1023 written into the exponent field.
template <class D>
HWY_INLINE hn::Vec<D> PowerOfTwo(D d, hn::Vec<D> shifted) {
  const hn::RebindToSigned<D> di;
  const auto n_bits = hn::Sub(hn::BitCast(di, shifted), hn::BitCast(di, hn::Set(d, 0x1.8p52)));
  return hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(n_bits, hn::Set(di, 1023))));
}
// x = m 2^k with m in [sqrt(1/2), sqrt(2)) for normal positive x: x in
// [sqrt(1/2) 2^k, sqrt(1/2) 2^(k+1)) has bits(x) - bits(sqrt(1/2)) in [k 2^52, (k+1) 2^52), so
// the top 12 bits of that difference are k modulo 2^12; k becomes a double through the 2^52
// mantissa trick, then signed.
template <class D>
HWY_INLINE void SplitExponent(D d, hn::Vec<D> x, hn::Vec<D>& m, hn::Vec<D>& k) {
  const hn::RebindToUnsigned<D> du;
  const auto bits = hn::BitCast(du, x);
  const auto k_field = hn::ShiftRight<52>(hn::Sub(bits, hn::Set(du, 0x3fe6a09e667f3bcdULL)));
  m = hn::BitCast(d, hn::Sub(bits, hn::ShiftLeft<52>(k_field)));
  const auto k_unsigned =
      hn::Sub(hn::BitCast(d, hn::Or(k_field, hn::Set(du, 0x4330000000000000ULL))),
              hn::Set(d, 4503599627370496.0));
  k = hn::IfThenElse(hn::Ge(k_unsigned, hn::Set(d, 2048.0)),
                     hn::Sub(k_unsigned, hn::Set(d, 4096.0)), k_unsigned);
}
template <class D, int N>
HWY_INLINE Group<D, N> PowerOfTwo(GroupTag<D, N>, const Group<D, N>& shifted) {
  Group<D, N> r;
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) r.v[j] = PowerOfTwo(D(), shifted.v[j]);
  return r;
}
template <class D, int N>
HWY_INLINE void SplitExponent(GroupTag<D, N>, const Group<D, N>& x, Group<D, N>& m,
                              Group<D, N>& k) {
  TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < N; ++j) SplitExponent(D(), x.v[j], m.v[j], k.v[j]);
}

// exp(hi + lo) for hi in [-708, 708] and |lo| < 1e-3: n = round(hi/ln 2), r = hi - n ln 2 + lo
// with ln 2 in two parts (the head has 21 significant bits, so n * head is exact), a degree-13
// Taylor polynomial on |r| <= 0.35 (truncation below 4e-18), then 2^n written into the
// exponent bits.
template <class D, class V = VecOf<D>>
HWY_INLINE V ExpTwoPart(D d, V hi, V lo) {
  constexpr double log2e = 1.4426950408889634;           // double nearest 1/ln 2
  constexpr double ln2_head = 0.693145751953125;         // 0x1.62e4p-1, 21 bits
  constexpr double ln2_tail = 1.4286068203094172321e-6;  // ln 2 - ln2_head
  constexpr double round_magic = 6755399441055744.0;     // 1.5 * 2^52: adds round to integers
  const V magic = Set(d, round_magic);
  const V shifted = MulAdd(hi, Set(d, log2e), magic);
  const V n = Sub(shifted, magic);
  const V r = Add(NegMulAdd(n, Set(d, ln2_tail), NegMulAdd(n, Set(d, ln2_head), hi)), lo);
  V p = Set(d, 1.0 / 6227020800.0);
  p = MulAdd(p, r, Set(d, 1.0 / 479001600.0));
  p = MulAdd(p, r, Set(d, 1.0 / 39916800.0));
  p = MulAdd(p, r, Set(d, 1.0 / 3628800.0));
  p = MulAdd(p, r, Set(d, 1.0 / 362880.0));
  p = MulAdd(p, r, Set(d, 1.0 / 40320.0));
  p = MulAdd(p, r, Set(d, 1.0 / 5040.0));
  p = MulAdd(p, r, Set(d, 1.0 / 720.0));
  p = MulAdd(p, r, Set(d, 1.0 / 120.0));
  p = MulAdd(p, r, Set(d, 1.0 / 24.0));
  p = MulAdd(p, r, Set(d, 1.0 / 6.0));
  p = MulAdd(p, r, Set(d, 0.5));
  p = MulAdd(p, r, Set(d, 1.0));
  p = MulAdd(p, r, Set(d, 1.0));
  return Mul(p, PowerOfTwo(d, shifted));
}

// log(x) for normal positive x: x = m 2^k with m in [sqrt(1/2), sqrt(2)), log m = 2 atanh(f),
// f = (m - 1)/(m + 1), |f| <= 0.1716, by its series to f^23 (truncation below 2e-18).
template <class D, class V = VecOf<D>>
HWY_INLINE V LogPositive(D d, V x) {
  V m, k;
  SplitExponent(d, x, m, k);
  const V one = Set(d, 1.0);
  const V f = Div(Sub(m, one), Add(m, one));
  const V f2 = Mul(f, f);
  V s = Set(d, 1.0 / 23.0);
  s = MulAdd(s, f2, Set(d, 1.0 / 21.0));
  s = MulAdd(s, f2, Set(d, 1.0 / 19.0));
  s = MulAdd(s, f2, Set(d, 1.0 / 17.0));
  s = MulAdd(s, f2, Set(d, 1.0 / 15.0));
  s = MulAdd(s, f2, Set(d, 1.0 / 13.0));
  s = MulAdd(s, f2, Set(d, 1.0 / 11.0));
  s = MulAdd(s, f2, Set(d, 1.0 / 9.0));
  s = MulAdd(s, f2, Set(d, 1.0 / 7.0));
  s = MulAdd(s, f2, Set(d, 1.0 / 5.0));
  s = MulAdd(s, f2, Set(d, 1.0 / 3.0));
  // 2 f + 2 f^3 s, the small second term added last.
  const V two_f = Add(f, f);
  const V log_m = MulAdd(Mul(two_f, f2), s, two_f);
  constexpr double ln2_head = 0.693145751953125;
  constexpr double ln2_tail = 1.4286068203094172321e-6;
  return MulAdd(k, Set(d, ln2_tail), MulAdd(k, Set(d, ln2_head), log_m));
}

// The Chebyshev series of exp(x^2) erfc(x) / 2 in t = (8x - 30)/(4x + 15) = 2u (the table
// erfc_chebyshev, summed as Clenshaw's recurrence would), rewritten as a polynomial in t
// (coefficients of t^0 ... t^24, computed exactly from the table and rounded; generator:
// src/numerics/erfc_monomial.py). Horner's rule takes one fused multiply-add
// per term where the recurrence takes two operations. Over t in [-2, 1.51] (x from 0 to
// 26.5, beyond which Phi is subnormal) the sum of the terms' magnitudes stays within 29
// times the value (within 1.0004 times for t <= 0), so the rounding errors stay those of a
// few operations.
inline constexpr double erfc_monomial[25] = {
    0.07279486063751928,     -0.06835548287385662,    0.028251008364577675,
    -0.0102232434702454,     0.0032063847510061952,   -0.0008562863546078468,
    0.00018861893728472324,  -3.211180138756812e-05,  3.5214109701874607e-06,
    -2.493683840143336e-08,  -7.444466048137467e-08,  1.1694028469865716e-08,
    4.374652075001774e-10,   -3.773990820125843e-10,  2.284367937439161e-11,
    1.00584288981983e-11,    -1.3990837059673634e-12, -2.755571588834126e-13,
    5.996900914105047e-14,   8.385326907416731e-15,   -2.3105954591975515e-15,
    -2.5651706207496826e-16, 7.507756315687175e-17,   5.2249594610835e-18,
    -1.47513171735225e-18,
};

// exp(x^2) erfc(x) / 2 for x >= 0 (finite), by Horner's rule.
template <class D, class V = VecOf<D>>
HWY_INLINE V ScaledErfcHalf(D d, V x) {
  const V t = Div(MulSub(Set(d, 8.0), x, Set(d, 30.0)), MulAdd(Set(d, 4.0), x, Set(d, 15.0)));
  V p = Set(d, erfc_monomial[24]);
  HWY_UNROLL(24)
  for (int i = 23; i >= 0; --i) p = MulAdd(p, t, Set(d, erfc_monomial[i]));
  return p;
}

// a^2/2 = head^2/2 + rest with head a multiple of 2^-16 (adding 1.5 * 2^36 rounds to that
// grid): head^2/2 is exact for a < 2^10 and rest = (a - head)(a + head)/2 is tiny.
template <class D, class V = VecOf<D>>
HWY_INLINE void HalfSquare(D d, V a, V& head_part, V& rest) {
  const V grid = Set(d, 103079215104.0);  // 1.5 * 2^36
  const V head = Sub(Add(a, grid), grid);
  const V half = Set(d, 0.5);
  head_part = Mul(half, Mul(head, head));
  rest = Mul(half, Mul(Sub(a, head), Add(a, head)));
}

// Phi(-a) for a >= 0 below the saturation (37.5).
template <class D, class V = VecOf<D>>
HWY_INLINE V LowerTail(D d, V a) {
  const V s = ScaledErfcHalf(d, Mul(a, Set(d, 0.70710678118654752440)));
  V head_part, rest;
  HalfSquare(d, a, head_part, rest);
  return Mul(ExpTwoPart(d, Neg(head_part), Neg(rest)), s);
}

// Phi(z); exactly 0 below z = -37.5, where Phi is subnormal (and the exponential leaves its
// range); NaN in, NaN out.
template <class D, class V = VecOf<D>>
HWY_INLINE V Phi(D d, V z) {
  const V saturation = Set(d, 37.5);  // Phi(-37.5) = 4.6e-309 < 2^-1022
  const V a_raw = Abs(z);
  const auto inside = Lt(a_raw, saturation);  // false for NaN
  const V q_raw = LowerTail(d, IfThenElse(inside, a_raw, saturation));
  // 0 beyond the saturation, NaN for NaN.
  const V q_out = IfThenZeroElse(Eq(a_raw, a_raw), a_raw);
  const V q = IfThenElse(inside, q_raw, q_out);
  return IfThenElse(Gt(z, Zero(d)), Sub(Set(d, 1.0), q), q);
}

// The density exp(-z^2/2) / sqrt(2 pi) with z^2/2 split as in Phi, so the exponential keeps
// its relative accuracy in the tails; 0 at and beyond |z| = 37.5 (and for NaN), where Phi is 0.
template <class D, class V = VecOf<D>>
HWY_INLINE V Density(D d, V z) {
  const V a_raw = Abs(z);
  const auto inside = Lt(a_raw, Set(d, 37.5));  // false for NaN
  V head_part, rest;
  HalfSquare(d, IfThenElseZero(inside, a_raw), head_part, rest);
  const V e = Mul(ExpTwoPart(d, Neg(head_part), Neg(rest)), Set(d, 0.39894228040143267794));
  return IfThenElseZero(inside, e);
}

// log Phi(z) for every z: -z^2/2 + log(series) at and below 0 (no underflow even far out),
// log1p(-Phi(-z)) above, as log(u) + ((1 - u) - q)/u with u = 1 - q rounded (1 - u is exact).
// -inf at -inf, NaN for NaN; 0 above 37.5 (the exact value is above -5e-309).
template <class D, class V = VecOf<D>>
HWY_INLINE V LogPhi(D d, V z) {
  const V one = Set(d, 1.0);
  const V a_raw = Abs(z);
  const V big = Set(d, 1e154);                 // a^2 stays finite below this
  const auto finite = Lt(a_raw, big);          // false for NaN and infinities
  const V a = IfThenElse(finite, a_raw, big);  // -> series and squares finite
  const V s = ScaledErfcHalf(d, Mul(a, Set(d, 0.70710678118654752440)));
  V head_part, rest;
  HalfSquare(d, a, head_part, rest);
  const auto upper = Gt(z, Zero(d));
  // Above 0: q = Phi(-z), 0 once the exponential would leave its range.
  const auto tail_in_range = Lt(a, Set(d, 37.5));
  const V half_sq = IfThenElse(tail_in_range, head_part, Set(d, 703.125));
  const V half_rest = IfThenElseZero(tail_in_range, rest);
  const V q = IfThenElseZero(tail_in_range, Mul(ExpTwoPart(d, Neg(half_sq), Neg(half_rest)), s));
  const V u = Sub(one, q);
  const V log_arg = IfThenElse(upper, u, s);
  const V log_value = LogPositive(d, log_arg);
  const V upper_value = Add(log_value, Div(Sub(Sub(one, u), q), u));
  const V lower_value = Sub(log_value, Add(head_part, rest));
  const V value = IfThenElse(upper, upper_value, lower_value);
  // Infinite or NaN z: 0 at +inf, -inf at -inf, NaN for NaN; |z| >= 1e154 below: -inf.
  const V outside = IfThenElse(upper, Zero(d), Set(d, -HUGE_VAL));
  const V outside_nan = IfThenElse(Eq(z, z), outside, z);
  return IfThenElse(finite, value, outside_nan);
}

// Phi^{-1}(p) in three steps: p clamped into [1e-300, 1 - 2^-53] (so that the result stays
// finite, between -37.05 and 8.29; NaN gives the lower clamp's value), then the central arm
// for |p - 1/2| <= 0.425 and the tail arm elsewhere. Each arm ends in one division, so a
// lane's value is the same whichever way the arms are combined.
template <class D, class V = VecOf<D>>
HWY_INLINE V ClampProbability(D d, V p_in) {
  const V lowest = Set(d, 1e-300);
  const V highest = Set(d, 1.0 - 0x1p-53);
  return IfThenElse(Gt(p_in, lowest), IfThenElse(Lt(p_in, highest), p_in, highest), lowest);
}
template <class D, class V = VecOf<D>>
HWY_INLINE auto IsCentral(D d, V p) {
  return Le(Abs(Sub(p, Set(d, 0.5))), Set(d, static_cast<double>(0.425f)));
}
// The central rational in r = 0.180625 - q^2, q = p - 1/2.
template <class D, class V = VecOf<D>>
HWY_INLINE V CentralArm(D d, V p) {
  const V q = Sub(p, Set(d, 0.5));
  const V rc = NegMulAdd(q, q, Set(d, 0.180625));
  V cn = Set(d, 2.5090809287301226727e+3);
  cn = MulAdd(cn, rc, Set(d, 3.3430575583588128105e+4));
  cn = MulAdd(cn, rc, Set(d, 6.7265770927008700853e+4));
  cn = MulAdd(cn, rc, Set(d, 4.5921953931549871457e+4));
  cn = MulAdd(cn, rc, Set(d, 1.3731693765509461125e+4));
  cn = MulAdd(cn, rc, Set(d, 1.9715909503065514427e+3));
  cn = MulAdd(cn, rc, Set(d, 1.3314166789178437745e+2));
  cn = MulAdd(cn, rc, Set(d, 3.3871328727963666080e0));
  V cd = Set(d, 5.2264952788528545610e+3);
  cd = MulAdd(cd, rc, Set(d, 2.8729085735721942674e+4));
  cd = MulAdd(cd, rc, Set(d, 3.9307895800092710610e+4));
  cd = MulAdd(cd, rc, Set(d, 2.1213794301586595867e+4));
  cd = MulAdd(cd, rc, Set(d, 5.3941960214247511077e+3));
  cd = MulAdd(cd, rc, Set(d, 6.8718700749205790830e+2));
  cd = MulAdd(cd, rc, Set(d, 4.2313330701600911252e+1));
  cd = MulAdd(cd, rc, Set(d, 1.0));
  return Div(Mul(q, cn), cd);
}
// The tails in r = sqrt(-log(min(p, 1 - p))), split at r = 5 (p = 1.4e-11); the far
// rational is evaluated only when some lane needs it.
template <class D, class V = VecOf<D>>
HWY_INLINE V TailArm(D d, V p) {
  const auto lower = Lt(p, Set(d, 0.5));
  const V tail_p = IfThenElse(lower, p, Sub(Set(d, 1.0), p));
  const V r = Sqrt(Neg(LogPositive(d, tail_p)));
  const auto near = Le(r, Set(d, 5.0));
  const V rn = Sub(r, Set(d, 1.6));
  V nn = Set(d, 7.74545014278341407640e-4);
  nn = MulAdd(nn, rn, Set(d, 2.27238449892691845833e-2));
  nn = MulAdd(nn, rn, Set(d, 2.41780725177450611770e-1));
  nn = MulAdd(nn, rn, Set(d, 1.27045825245236838258e0));
  nn = MulAdd(nn, rn, Set(d, 3.64784832476320460504e0));
  nn = MulAdd(nn, rn, Set(d, 5.76949722146069140550e0));
  nn = MulAdd(nn, rn, Set(d, 4.63033784615654529590e0));
  nn = MulAdd(nn, rn, Set(d, 1.42343711074968357734e0));
  V nd = Set(d, 1.05075007164441684324e-9);
  nd = MulAdd(nd, rn, Set(d, 5.47593808499534494600e-4));
  nd = MulAdd(nd, rn, Set(d, 1.51986665636164571966e-2));
  nd = MulAdd(nd, rn, Set(d, 1.48103976427480074590e-1));
  nd = MulAdd(nd, rn, Set(d, 6.89767334985100004550e-1));
  nd = MulAdd(nd, rn, Set(d, 1.67638483018380384940e0));
  nd = MulAdd(nd, rn, Set(d, 2.05319162663775882187e0));
  nd = MulAdd(nd, rn, Set(d, 1.0));
  V tn = nn, td = nd;
  if (!AllTrue(d, near)) {
    const V rf = Sub(r, Set(d, 5.0));
    V fn = Set(d, 2.01033439929228813265e-7);
    fn = MulAdd(fn, rf, Set(d, 2.71155556874348757815e-5));
    fn = MulAdd(fn, rf, Set(d, 1.24266094738807843860e-3));
    fn = MulAdd(fn, rf, Set(d, 2.65321895265761230930e-2));
    fn = MulAdd(fn, rf, Set(d, 2.96560571828504891230e-1));
    fn = MulAdd(fn, rf, Set(d, 1.78482653991729133580e0));
    fn = MulAdd(fn, rf, Set(d, 5.46378491116411436990e0));
    fn = MulAdd(fn, rf, Set(d, 6.65790464350110377720e0));
    V fd = Set(d, 2.04426310338993978564e-15);
    fd = MulAdd(fd, rf, Set(d, 1.42151175831644588870e-7));
    fd = MulAdd(fd, rf, Set(d, 1.84631831751005468180e-5));
    fd = MulAdd(fd, rf, Set(d, 7.86869131145613259100e-4));
    fd = MulAdd(fd, rf, Set(d, 1.48753612908506148525e-2));
    fd = MulAdd(fd, rf, Set(d, 1.36929880922735805310e-1));
    fd = MulAdd(fd, rf, Set(d, 5.99832206555887937690e-1));
    fd = MulAdd(fd, rf, Set(d, 1.0));
    tn = IfThenElse(near, tn, fn);
    td = IfThenElse(near, td, fd);
  }
  // -(a / b) is (-a) / b.
  return Div(IfThenElse(lower, Neg(tn), tn), td);
}

// Phi^{-1}(p), each arm computed only when some lane needs it.
template <class D, class V = VecOf<D>>
HWY_INLINE V PhiInverse(D d, V p_in) {
  const V p = ClampProbability(d, p_in);
  const auto central = IsCentral(d, p);
  if (AllTrue(d, central)) return CentralArm(d, p);
  if (AllFalse(d, central)) return TailArm(d, p);
  return IfThenElse(central, CentralArm(d, p), TailArm(d, p));
}

// Phi^{-1} over an array of n values, n a multiple of the vector length and at most
// compact_capacity, with the bits of PhiInverse: the central arm for every value in groups
// of G vectors, then the tail arm only for the values that need it, gathered into a compact
// list (the tail arm costs about four times the central one, and tail values are scattered,
// so without the list it would run for nearly every group). out may equal p_in.
inline constexpr std::size_t compact_capacity = 256;
template <int G, class D>
HWY_INLINE void PhiInverseCompacted(D d, const double* p_in, double* out, std::size_t n) {
  const std::size_t lanes = hn::Lanes(d);
  HWY_ALIGN double clamped[compact_capacity];
  HWY_ALIGN double tail[compact_capacity + HWY_MAX_BYTES / sizeof(double)];
  std::uint16_t at[compact_capacity];
  // The tail values' positions as bits of 64-bit words (a vector's lanes, at most 8, never
  // straddle two words), so that finding them takes a bit scan per tail value and a test per
  // word instead of a test per vector.
  std::uint64_t tail_bits[compact_capacity / 64] = {};
  const auto mark = [&](hn::Mask<D> is_tail, std::size_t at_element) {
    std::uint8_t bits[8];
    hn::StoreMaskBits(d, is_tail, bits);
    tail_bits[at_element / 64] |= std::uint64_t{bits[0]} << (at_element % 64);
  };
  const GroupTag<D, G> g;
  std::size_t i = 0;
  for (; i + G * lanes <= n; i += G * lanes) {
    const Group<D, G> p = ClampProbability(g, LoadU(g, p_in + i));
    StoreU(p, g, clamped + i);
    StoreU(CentralArm(g, p), g, out + i);
    TAVOLIMBRA_UNROLL_GROUP for (int j = 0; j < G; ++j) {
      mark(hn::Not(IsCentral(d, p.v[j])), i + j * lanes);
    }
  }
  for (; i < n; i += lanes) {
    const hn::Vec<D> p = ClampProbability(d, hn::LoadU(d, p_in + i));
    hn::StoreU(p, d, clamped + i);
    hn::StoreU(CentralArm(d, p), d, out + i);
    mark(hn::Not(IsCentral(d, p)), i);
  }
  std::size_t count = 0;
  for (std::size_t word = 0; word < (n + 63) / 64; ++word) {
    for (std::uint64_t bits = tail_bits[word]; bits != 0; bits &= bits - 1) {
      const std::size_t k = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
      at[count] = static_cast<std::uint16_t>(k);
      tail[count++] = clamped[k];
    }
  }
  if (count == 0) return;
  // Pad to whole vectors with a tail value; the padding's results are not used.
  const std::size_t padded = (count + lanes - 1) / lanes * lanes;
  for (std::size_t k = count; k < padded; ++k) tail[k] = 0.01;
  std::size_t k = 0;
  for (; k + G * lanes <= padded; k += G * lanes)
    StoreU(TailArm(g, LoadU(g, tail + k)), g, tail + k);
  for (; k < padded; k += lanes) hn::Store(TailArm(d, hn::Load(d, tail + k)), d, tail + k);
  for (std::size_t m = 0; m < count; ++m) out[at[m]] = tail[m];
}

}  // namespace tavolimbra::numerics::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
