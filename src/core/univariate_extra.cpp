// The rest of the univariate normal and Student t families: log densities, log survival
// functions and inverse survival functions. The survival side follows from the symmetry of
// both distributions about 0 (S(x) = F(-x), isf(p) = -ppf(p)), which is exact, so each keeps
// the relative accuracy of the lower-tail function it calls; the log densities are written
// out in closed form so that they stay finite where the densities underflow.
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <limits>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
inline namespace distributions {
namespace {

constexpr double half_log_two_pi = 0.91893853320467274178;  // log(2 pi) / 2
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// log(1 + x^2 / nu) without overflow of x^2: for |x| > sqrt(nu),
// 2 log(|x| / sqrt(nu)) + log1p(nu / x^2).
double log1p_square_over(double x, double nu) {
  const double t = std::fabs(x) / std::sqrt(nu);
  if (t <= 1) return std::log1p(t * t);
  return 2 * std::log(t) + std::log1p(1 / (t * t));
}

}  // namespace

double normal_log_pdf(double x) {
  if (std::isnan(x)) return x;
  return -0.5 * x * x - half_log_two_pi;
}

double normal_log_sf(double x) {
  if (std::isnan(x)) return x;
  return normal_log_cdf(-x);
}

double normal_isf(double p) { return -normal_quantile(p); }

double student_t_log_pdf(double x, double nu) {
  if (std::isnan(x) || std::isnan(nu) || !(nu > 0)) return nan;
  if (nu == inf) return normal_log_pdf(x);
  // log Gamma((nu + 1) / 2) - log Gamma(nu / 2) - log(nu) / 2 as
  // -log(Gamma(a) / Gamma(a + 1/2) * sqrt(a)) - log(2) / 2, a = nu / 2: the product tends to
  // 1 as nu grows and Boost.Math's ratio keeps its relative accuracy there, where a sum of
  // logarithms of size log nu would cancel.
  const double a = nu / 2;
  const double log_ratio = -std::log(boost::math::tgamma_delta_ratio(a, 0.5) * std::sqrt(a));
  return log_ratio - half_log_two_pi - (a + 0.5) * log1p_square_over(x, nu);
}

double student_t_log_sf(double x, double nu) {
  if (std::isnan(x)) return x;
  return student_t_log_cdf(-x, nu);
}

double student_t_isf(double p, double nu) { return -student_t_quantile(p, nu); }

}  // namespace distributions
}  // namespace tavolimbra
