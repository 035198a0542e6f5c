// Student t distribution function, its inverse and its reciprocal density.
#pragma once

namespace tavolimbra {

// From this many degrees of freedom on, T_nu and the density constant K(nu) are computed in a
// time independent of nu (the regularised incomplete beta function and a ratio of gamma
// functions, Boost.Math) instead of by the finite products of nu/2 terms. Those cost about
// 3 ns per degree of freedom (7 ms per call near 2^31, where a t probability never finished)
// and lose digits as nu grows: against mpmath T_nu is off by up to 7e-15 at nu = 1000,
// 3e-13 at 1e5 and 7e-12 at 1e6, where the incomplete beta keeps 1e-16. Below this value the
// products are kept, with every result as before; just below it they cost about eight times
// the incomplete beta (2.9 us against 0.38 us in one run).
inline constexpr int large_degrees_of_freedom = 1000;

// T_nu(t) for nu >= large_degrees_of_freedom (NaN for a NaN t).
double student_cdf_large(int nu, double t);

// K(nu) = sqrt(nu pi) Gamma(nu/2) / Gamma((nu+1)/2), for nu >= large_degrees_of_freedom.
double student_density_constant_large(int nu);

// One-entry cache of the normalising constant of the reciprocal t density: the degrees of
// freedom of the last general-branch call (as a real) and the constant computed for them.
// Zero-initialised; it only saves work and never changes a result.
struct StudentDensityCache {
  double nu = 0.0;
  double constant = 0.0;
};

// T_nu(t) in closed form for integer nu (student_cdf_large from large_degrees_of_freedom on);
// Phi(t) (Chebyshev version) for nu <= 0, and 0 or 1 when t*t overflows. Exported as studnt_.
double student_cdf(int nu, double t);

// The same with c = nu/(t*t + nu), a NaN-preserving floor, and Phi(t) (Chebyshev version)
// for nu < 1. Exported as mvstdt_.
double student_cdf_normal_limit(int nu, double t);

// 1/f_nu(t). For nu <= 0 the reciprocal normal density, without touching the cache. Exported
// as stdjac_ with a cache per thread.
double student_reciprocal_density(StudentDensityCache& cache, int nu, double t);

// T_nu^{-1}(p): closed forms for nu = 1, 2, otherwise a starting value and one Halley
// step (the starting value alone within 1e-12 of 0 or 1); normal_quantile(p) for nu <= 0.
// Exported as stdinv_ with a cache per thread.
double student_quantile(StudentDensityCache& cache, int nu, double p);

}  // namespace tavolimbra
