// The lower tail of Student's t distribution and its quantile in double precision with full
// relative accuracy (src/core/univariate_t.cpp), for the core's t distribution functions.
#pragma once

namespace tavolimbra::student_double {

// The distribution of t with nu degrees of freedom, 0.05 <= nu <= 1e290, with the constant
// Gamma(nu/2 + 1/2) / Gamma(nu/2 + 1) prepared once.
class Lower {
 public:
  explicit Lower(double nu);
  // P(T <= x) for x <= 0 (x = -inf allowed), within a few eps of exact; a result below the
  // smallest normal double is accurate to that absolute size. -1 where it does not answer
  // (nu outside the range, x NaN or positive, |x| > 1e150 or x^2/nu > 1e290): the caller then
  // takes its long double path.
  double operator()(double x) const;
  // The x <= 0 with P(T <= x) = q for 0 < q <= 1/2; NaN where it does not answer.
  double quantile(double q) const;

 private:
  // R(a) = Gamma(a + 1/2) / Gamma(a + 1).
  double ratio() const;
  // P(x < T <= 0) for x <= 0 with w (nu/2 + 5/2) < 3/2, w = x^2 / (nu + x^2) (the power series
  // of the incomplete beta function in w), without the cancellation of 1/2 - T(x), for the
  // quantile near the median; scale = a R(a) / sqrt(pi); -1 where it does not answer.
  double central(double x, double scale) const;

  double nu_, a_;
  // The shift n to a + n >= 10 (0 from a = 10), a + n, log(sqrt(a + n) R(a + n)),
  // sqrt(a + n) and R(a) / R(a + n) = prod_(j < n) (a + 1 + j) / (a + 1/2 + j).
  int shift_ = 0;
  double a_up_ = 0, rho_ = 0, sqrt_up_ = 1, product_ = 1;
};

// Lower(nu)(x).
double lower_tail(double x, double nu);

// The density exp(log_c - (nu + 1)/2 log(1 + x^2/nu)) for 0.05 <= nu <= 1e290 and
// |x| <= 1e150 with log_c its logarithm at 0, the exponent carried in two doubles, so that
// the result keeps the accuracy of log_c (a few eps) however small it is; -1 elsewhere.
double density(double x, double nu, double log_c);

}  // namespace tavolimbra::student_double

namespace tavolimbra {
inline namespace distributions {
namespace student_density {

// log(Gamma((nu+1)/2) / (Gamma(nu/2) sqrt(nu pi))) for finite nu > 0
// (src/core/univariate_log.cpp).
double log_constant(double nu);
// The log density at x (not NaN) for finite nu > 0 with log_c = log_constant(nu).
double log_pdf(double x, double nu, double log_c);

}  // namespace student_density
}  // namespace distributions
}  // namespace tavolimbra
