// The standard normal distribution for every estimator of the library, in two forms of one
// family: scalar functions with full relative accuracy (within about one eps of exact, for
// the public univariate functions and the log-scale helpers), and vector kernels over
// arrays of doubles (a few ulps, SIMD with the instruction set chosen when the library
// loads) for the integrands' blocks of points.
//
// Every function has its complement (sf = 1 - Phi, its log and its quantile), formed by
// reflection so that no tail is taken as 1 minus a rounded value.
#pragma once

#include <cstddef>

namespace tavolimbra::numerics {

// ---- Scalar, full relative accuracy in both tails -------------------------------------
// NaN in, NaN out. normal_quantile of p outside [0, 1] is NaN, of 0 and 1 is -inf and +inf.
double normal_pdf(double x);
double normal_cdf(double x);          // Phi(x)
double normal_sf(double x);           // 1 - Phi(x) = Phi(-x)
double normal_log_cdf(double x);      // log Phi(x), also where Phi underflows
double normal_log_sf(double x);       // log(1 - Phi(x))
double normal_quantile(double p);     // Phi^-1(p)
double normal_quantile_sf(double q);  // Phi^-1(1 - q) = -Phi^-1(q), for small q without 1 - q

// Phi(b) - Phi(a) for a <= b (either may be infinite), with full relative accuracy: the
// interval is reflected into the lower tail, a narrow one (below) integrated directly.
double normal_interval(double a, double b);
// log(Phi(b) - Phi(a)) the same way, also where the mass underflows; -inf when a >= b.
double normal_log_interval(double a, double b);
// A narrow interval: width w and midpoint m with w (|m| + 1) <= limit (1 for the functions
// here), where the difference of Phi would cancel. (Phi(b) - Phi(a)) / phi(m) of such an interval,
// by 12-point Gauss-Legendre about m, exact to rounding (the integrand relative to phi(m) varies by
// at most e^0.5 there); apart from phi(m), so that the log scale can take it where phi(m)
// underflows.
bool normal_interval_is_narrow(double a, double b, double limit = 1.0);
double normal_narrow_interval_ratio(double a, double b);

// ---- Vector kernels over arrays -------------------------------------------------------
// out[i] = f(x[i]) for i < n; out may equal x (in place), otherwise the arrays must not
// overlap. Any n and alignment. The value of an element depends only on x[i], not on its
// position, n or the alignment, and not on the thread: the same bits for any thread count
// and any blocking. Measured against mpmath (tests/numerics): Phi and log Phi within a few
// ulps for x >= -37.5 (Phi is returned as 0 below, where it is subnormal), Phi^-1 within a few
// ulps for p in [1e-300, 1 - 2^-53] (p is first clamped into that range, so the result is
// finite: between -37.05 and 8.3).
void phi(const double* x, double* out, std::size_t n);
void phi_sf(const double* x, double* out, std::size_t n);      // Phi(-x)
void log_phi(const double* x, double* out, std::size_t n);     // log Phi(x), any x
void log_phi_sf(const double* x, double* out, std::size_t n);  // log Phi(-x)
void phi_inverse(const double* p, double* out, std::size_t n);
void phi_inverse_sf(const double* q, double* out, std::size_t n);  // -Phi^-1(q)
// The density exp(-x^2/2) / sqrt(2 pi), within a few ulps for |x| < 37.5 and 0 beyond (where
// the vector Phi is 0 as well), by the kernels' exponential.
void density(const double* x, double* out, std::size_t n);

// The same kernels on one value (the bits of the array forms).
double phi(double x);
double phi_inverse(double p);
double log_phi(double x);

// The instruction set the vector kernels run on in this process ("AVX2", "AVX3", "SSE4",
// "EMU128", ...).
const char* vector_target();

}  // namespace tavolimbra::numerics
