// Mathematical constants of the univariate, bivariate and multivariate routines (kept with
// the univariate ones, on which the others build): each the binary64 value the algorithms
// use, the double nearest the real number named. A routine that takes a constant rounded
// otherwise (sqrt(2 pi) one ulp above the nearest double in phi_, sqrt(2 pi) and pi in
// single precision in the preparations) keeps that value beside its algorithm and says why
// there.
#pragma once

namespace tavolimbra::constants {

inline constexpr double pi = 0x1.921fb54442d18p+1;           // 3.141592653589793
inline constexpr double two_pi = 0x1.921fb54442d18p+2;       // 6.283185307179586, 2 pi exactly
inline constexpr double four_pi = 0x1.921fb54442d18p+3;      // 12.566370614359172
inline constexpr double sqrt_two_pi = 0x1.40d931ff62705p+1;  // 2.5066282746310002
inline constexpr double sqrt_two = 0x1.6a09e667f3bcdp+0;     // 1.4142135623730951

// The decimals the routines were written with, to the bit.
static_assert(pi == 3.141592653589793 && two_pi == 6.283185307179586 &&
              four_pi == 12.566370614359172);
static_assert(sqrt_two_pi == 2.5066282746310002 && sqrt_two == 1.4142135623730951);

}  // namespace tavolimbra::constants
