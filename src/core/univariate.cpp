// The univariate normal and Student t distributions with full relative accuracy in both
// tails. The normal functions are the numerics layer's scalar family; the t distribution and
// its quantile come from Boost.Math (in double where the rounding of the incomplete beta's
// argument costs at most 4 eps, nu <= 8 or x^2 <= 8, else in long double, which the accuracy
// at large nu needs; closed forms for nu = 1 and 2). Logarithms never pass through an underflowed
// probability.
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>

#include "core/univariate_t.hpp"
#include "numerics/normal.hpp"
#include "support/log_gamma.hpp"
#include "tavolimbra/tavolimbra.hpp"
#include "univariate/quiet_policy.hpp"

namespace tavolimbra {
inline namespace distributions {
namespace {

// Domain errors (a quantile of p outside [0, 1]) give NaN, overflows (the quantile of 0 or 1)
// give the infinity; nothing throws. Doubles are promoted to long double inside, which keeps
// the rounding of x / sqrt(2) from costing relative accuracy deep in the normal tail.
using Policy = ignore_errors_policy;
// Without promoting doubles to long double: several times faster where double precision
// keeps the accuracy.
using FastPolicy = ignore_errors_double_policy;

using Student = boost::math::students_t_distribution<double, Policy>;
using StudentFast = boost::math::students_t_distribution<double, FastPolicy>;
using StudentLong = boost::math::students_t_distribution<long double, Policy>;

// log of the lower tail of t with nu degrees of freedom at x < 0 when even the long double
// probability underflows: T(x) = I_z(a, b) / 2 with z = nu / (nu + x^2), a = nu/2, b = 1/2,
// and I_z(a, b) = z^a (1 - z)^b / (a B(a, b)) * K, K the continued fraction of the
// incomplete beta function (modified Lentz), which converges quickly for
// z < (a + 1) / (a + b + 2), as it is here (x^2 > 3 suffices). All in long double, with
// log z = -log1p(x^2 / nu) and B(a, b) through Gamma(a) / Gamma(a + b), so that a large nu
// multiplies no rounding of its own size.
double student_log_cdf_tail(double x, double nu) {
  const long double a = nu / 2.0L;
  const long double b = 0.5L;
  const long double x2 = static_cast<long double>(x) * x;
  const long double z = nu / (nu + x2);
  constexpr long double tiny = 1e-4000L;
  constexpr long double eps = 1e-19L;
  long double c = 1.0L;
  long double d = 1.0L - (a + b) * z / (a + 1);
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0L / d;
  long double k = d;
  for (int m = 1; m <= 100000; ++m) {
    const long double m2 = 2.0L * m;
    long double step = m * (b - m) * z / ((a - 1 + m2) * (a + m2));
    d = 1.0L + step * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0L + step / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0L / d;
    k *= d * c;
    step = -(a + m) * (a + b + m) * z / ((a + m2) * (a + 1 + m2));
    d = 1.0L + step * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0L + step / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0L / d;
    const long double change = d * c;
    k *= change;
    if (std::fabs(change - 1.0L) < eps) break;
  }
  const long double log_z = -std::log1p(x2 / nu);
  const long double log_one_minus_z = std::log(x2 / (nu + x2));
  // log B(a, b) = log Gamma(b) + log(Gamma(a) / Gamma(a + b)).
  const long double log_beta =
      support::log_gamma(b) + std::log(boost::math::tgamma_delta_ratio(a, b, Policy()));
  const long double log_i = a * log_z + b * log_one_minus_z - std::log(a) - log_beta + std::log(k);
  return static_cast<double>(log_i - std::log(2.0L));
}

// Closed forms of the lower tail T(x), x <= 0, for nu = 1 and 2, without cancellation:
// atan(1/|x|)/pi (Cauchy) and 1/(s (s + |x|)) with s = sqrt(2 + x^2).
double closed_lower_tail(double x, double nu) {
  constexpr double inv_pi = 0.31830988618379067154;
  if (nu == 1) return std::atan2(1.0, -x) * inv_pi;
  const double s = std::sqrt(2 + x * x);
  return std::isinf(s) ? 0.0 : 1 / (s * (s - x));
}

// The quantile for nu = 1 and 2 and 0 < p < 1 in closed form, each step a relative rounding:
// tan(pi (p - 1/2)) (p - 1/2 exact for p >= 1/4) or -1/tan(pi p) in the lower tail, its mirror
// above; (2p - 1) / sqrt(2 p (1 - p)).
double closed_quantile(double p, double nu) {
  constexpr double pi = 3.141592653589793;
  if (nu == 1) {
    if (p < 0.25) return -1 / std::tan(pi * p);
    if (p > 0.75) return 1 / std::tan(pi * (1 - p));
    return std::tan(pi * (p - 0.5));
  }
  return (2 * p - 1) / std::sqrt(2 * p * (1 - p));
}

// P(T <= x) for x not NaN and finite nu > 0 in double precision: the closed forms at nu = 1
// and 2, else the lower tail (core/univariate_t.cpp) with the constants of nu prepared in
// `lower` (null at nu = 1 and 2); -1 where neither answers.
double fast_cdf(double x, double nu, const student_double::Lower* lower) {
  if (!lower) return x <= 0 ? closed_lower_tail(x, nu) : 1 - closed_lower_tail(-x, nu);
  const double q = (*lower)(x <= 0 ? x : -x);
  if (q < 0) return q;
  return x <= 0 ? q : 1 - q;
}

double cdf(double x, double nu, const student_double::Lower* lower) {
  if (const double p = fast_cdf(x, nu, lower); p >= 0) return p;
  return static_cast<double>(
      boost::math::cdf(StudentLong(static_cast<long double>(nu)), static_cast<long double>(x)));
}

double log_cdf(double x, double nu, const student_double::Lower* lower) {
  if (x > 0) return std::log1p(-cdf(-x, nu, lower));
  if (x == -inf) return -inf;
  if (const double q = fast_cdf(x, nu, lower); q >= std::numeric_limits<double>::min())
    return std::log(q);
  const long double p =
      boost::math::cdf(StudentLong(static_cast<long double>(nu)), static_cast<long double>(x));
  if (p >= std::numeric_limits<long double>::min()) return static_cast<double>(std::log(p));
  return student_log_cdf_tail(x, nu);
}

double quantile(double p, double nu, const student_double::Lower* lower) {
  if (p < 0 || p > 1) return std::numeric_limits<double>::quiet_NaN();
  if (p == 0) return -inf;
  if (p == 1) return inf;
  // The closed forms at nu = 1 and 2 (Boost.Math's), else Halley's iteration on the
  // double-precision lower tail, which keeps its accuracy; where that does not answer (far
  // tails, nu < 0.05), with long double inside.
  if (!lower) return closed_quantile(p, nu);
  const double x = p <= 0.5 ? lower->quantile(p) : -lower->quantile(1 - p);
  if (!std::isnan(x)) return x;
  return boost::math::quantile(Student(nu), p);
}

// The density for finite nu > 0 and x not NaN, with log_c = student_density::log_constant(nu):
// exp(log f) in double where the logarithm is small enough that its rounding (eps times its
// size) stays within 8 eps; further out with the exponent carried in two doubles
// (core/univariate_t.cpp), and where that does not answer Boost.Math's density in long double.
double pdf(double x, double nu, double log_c) {
  if (const double log_f = student_density::log_pdf(x, nu, log_c); log_f > -8 && log_f < 8)
    return std::exp(log_f);
  if (const double f = student_double::density(x, nu, log_c); f >= 0) return f;
  return boost::math::pdf(Student(nu), x);
}

// f at x for finite nu > 0 and x not NaN (f not the density).
double evaluate(StudentFunction f, double x, double nu, const student_double::Lower* lower) {
  switch (f) {
    case StudentFunction::cdf:
      return cdf(x, nu, lower);
    case StudentFunction::sf:
      return cdf(-x, nu, lower);
    case StudentFunction::log_cdf:
      return log_cdf(x, nu, lower);
    case StudentFunction::log_sf:
      return log_cdf(-x, nu, lower);
    case StudentFunction::quantile:
      return quantile(x, nu, lower);
    case StudentFunction::isf:
      return -quantile(x, nu, lower);
    case StudentFunction::pdf:
    case StudentFunction::log_pdf:
      break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// The normal distribution's f, for nu = inf.
double normal_function(StudentFunction f, double x) {
  switch (f) {
    case StudentFunction::cdf:
      return numerics::normal_cdf(x);
    case StudentFunction::sf:
      return numerics::normal_sf(x);
    case StudentFunction::log_cdf:
      return numerics::normal_log_cdf(x);
    case StudentFunction::log_sf:
      return numerics::normal_log_cdf(-x);
    case StudentFunction::quantile:
      return numerics::normal_quantile(x);
    case StudentFunction::isf:
      return -numerics::normal_quantile(x);
    case StudentFunction::pdf:
      return normal_pdf(x);
    case StudentFunction::log_pdf:
      return normal_log_pdf(x);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// f at x with NaN for NaN arguments and nu <= 0, the normal at nu = inf.
double student(StudentFunction f, double x, double nu) {
  if (std::isnan(x) || std::isnan(nu) || !(nu > 0)) return std::numeric_limits<double>::quiet_NaN();
  if (nu == inf) return normal_function(f, x);
  if (nu == 1 || nu == 2) return evaluate(f, x, nu, nullptr);
  const student_double::Lower lower(nu);
  return evaluate(f, x, nu, &lower);
}

}  // namespace

double normal_pdf(double x) { return numerics::normal_pdf(x); }
double normal_cdf(double x) { return numerics::normal_cdf(x); }
double normal_sf(double x) { return numerics::normal_sf(x); }
double normal_log_cdf(double x) { return numerics::normal_log_cdf(x); }
double normal_quantile(double p) { return numerics::normal_quantile(p); }

double student_t_pdf(double x, double nu) {
  if (std::isnan(x) || std::isnan(nu)) return std::numeric_limits<double>::quiet_NaN();
  if (!(nu > 0)) return std::numeric_limits<double>::quiet_NaN();
  if (nu == inf) return normal_pdf(x);
  return pdf(x, nu, student_density::log_constant(nu));
}

double student_t_cdf(double x, double nu) { return student(StudentFunction::cdf, x, nu); }
double student_t_sf(double x, double nu) { return student(StudentFunction::sf, x, nu); }
double student_t_log_cdf(double x, double nu) { return student(StudentFunction::log_cdf, x, nu); }
double student_t_quantile(double p, double nu) { return student(StudentFunction::quantile, p, nu); }

void student_t(StudentFunction f, std::span<const double> x, double nu, std::span<double> out) {
  if (out.size() != x.size())
    throw InvalidArgument("student_t: out has " + std::to_string(out.size()) + " entries, x has " +
                          std::to_string(x.size()));
  const std::size_t n = x.size();
  if (f == StudentFunction::pdf || f == StudentFunction::log_pdf) {
    const bool log = f == StudentFunction::log_pdf;
    if (std::isnan(nu) || !(nu > 0) || nu == inf) {
      for (std::size_t i = 0; i < n; ++i)
        out[i] = log ? student_t_log_pdf(x[i], nu) : student_t_pdf(x[i], nu);
      return;
    }
    // The density's constant once for the whole array.
    const double log_c = student_density::log_constant(nu);
    for (std::size_t i = 0; i < n; ++i) {
      const double v = x[i];
      out[i] = std::isnan(v) ? v : log ? student_density::log_pdf(v, nu, log_c) : pdf(v, nu, log_c);
    }
    return;
  }
  if (std::isnan(nu) || !(nu > 0) || nu == inf || nu == 1 || nu == 2) {
    for (std::size_t i = 0; i < n; ++i) out[i] = student(f, x[i], nu);
    return;
  }
  // The constants of nu once for the whole array: the same values as the scalar functions.
  const student_double::Lower lower(nu);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = std::isnan(x[i]) ? x[i] : evaluate(f, x[i], nu, &lower);
}

}  // namespace distributions
}  // namespace tavolimbra
