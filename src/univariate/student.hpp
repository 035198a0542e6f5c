// Student t distribution function, its inverse and its reciprocal density.
#pragma once

namespace tavolimbra {

// One-entry cache of the normalising constant of the reciprocal t density: the degrees of
// freedom of the last general-branch call (as a real) and the constant computed for them.
// Zero-initialised; it only saves work and never changes a result.
struct StudentDensityCache {
  double nu = 0.0;
  double constant = 0.0;
};

// T_nu(t) in closed form for integer nu; Phi(t) (Chebyshev version) for nu <= 0, and 0 or 1
// when t*t overflows. Exported as studnt_.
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
