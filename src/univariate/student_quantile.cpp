// Student t quantile T_nu^{-1}(p): closed forms for nu = 1 and 2; from nu = 3 a closed-form
// starting value (a branch built on the normal quantile, and one for the far tails) refined by
// one Halley step on T_nu(t) = p with T' = 1/stdjac and T''/T' = -(nu+1)/(nu/t + t). Outside
// (0, 1) a large finite cut-off is returned in place of an infinity.
#include <cmath>

#include "univariate/constants.hpp"
#include "univariate/normal.hpp"
#include "univariate/student.hpp"

namespace tavolimbra {
namespace {

using constants::pi;
using constants::two_pi;
constexpr double cut_off_epsilon = 2e-16;  // double nearest 2e-16
// Constants of the approximation held in single precision and widened; not the decimals.
constexpr double c_offset = static_cast<double>(96.36f);       // 96.36000061035156
constexpr double branch_offset = static_cast<double>(0.05f);   // 0.05000000074505806
constexpr double expm1_switch = static_cast<double>(0.002f);   // 0.0020000000949949026
constexpr double tail_d_factor = static_cast<double>(0.089f);  // 0.08900000154972076
constexpr double tail_offset = static_cast<double>(0.822f);    // 0.8220000267028809

// Within this distance of 0 or 1 the Halley step is driven by the absolute rounding of T_nu
// (about 1e-16) instead of the error of the starting value: against high-precision values it
// leaves relative errors in probability of 2e-5 at p = 1e-12, 0.44 at 1e-16, 0.95 below 1e-20
// and an infinity once 1/f_nu overflows, while the starting value keeps its accuracy of about
// 2e-6 relative in t (6e-6 in probability up to nu = 30). There the starting value is
// returned.
constexpr double correction_floor = 1e-12;

// The large finite value returned for p outside (0, 1) in place of an infinite quantile.
double cut_off(double n) {
  const double inner = std::sqrt(two_pi * n);
  return std::sqrt(n / std::pow(cut_off_epsilon * inner, 2.0 / n));
}

// The starting value for nu >= 3, with its sign.
double starting_value(int nu, double p) {
  const double n = static_cast<double>(nu);
  const double two_p = p + p;
  const double tail_p = two_p < 1.0 ? two_p : (1.0 - p) + (1.0 - p);
  // All in single precision: nu rounded to float, 0.5 subtracted, reciprocal taken.
  const double a = static_cast<double>(1.0f / (static_cast<float>(nu) - 0.5f));
  const double b = 48.0 / (a * a);
  double c = ((20700.0 * a / b - 98.0) * a - 16.0) * a + c_offset;
  const double d = ((94.5 / (b + c) - 3.0) / b + 1.0) * std::sqrt((pi * a) * 0.5) * n;
  double x = d * tail_p;
  double y = std::pow(x, 2.0 / n);
  if (y > branch_offset + a) {
    x = normal_quantile(tail_p * 0.5);
    y = x * x;
    if (nu <= 4) {
      const double s = static_cast<double>(3.0f * (static_cast<float>(nu) - 4.5f));
      c = c + s * (10.0 * x + 6.0) / 100.0;
    }
    const double e = ((((d * x - 100.0) * x) / 20.0 - 7.0) * x - 2.0) * x + b + c;
    const double yp =
        ((((((4.0 * y + 63.0) * y) / 10.0 + 36.0) * y + 94.5) / e - y - 3.0) / b + 1.0) * x;
    const double z = (a * yp) * yp;
    y = z > expm1_switch ? std::exp(z) - 1.0 : (0.5 * z + 1.0) * z;
  } else {
    // The integers nu + 4, nu + 6, 3 nu + 6, nu + 1, nu + 2 are formed exactly in double:
    // in int they would overflow for large nu.
    const double h = static_cast<double>(0.5f / static_cast<float>(n + 4.0));
    y = ((1.0 / ((((n + 6.0) / (n * y)) - d * tail_d_factor - tail_offset) * (3.0 * n + 6.0)) + h) *
             y -
         1.0) *
            (n + 1.0) / (n + 2.0) +
        1.0 / y;
  }
  const double t = std::sqrt(n * y);
  return two_p < 1.0 ? -t : t;
}

}  // namespace

double student_quantile(StudentDensityCache& cache, int nu, double p) {
  // No t distribution exists for nu <= 0; the normal limit, consistent with student_cdf.
  if (nu < 1) return normal_quantile(p);
  const double n = static_cast<double>(nu);
  const double two_p = p + p;
  if (!(p > 0.0 && p < 1.0)) {
    const double g = cut_off(n);
    return two_p < 1.0 ? -g : g;
  }
  if (nu == 1) return std::tan((two_p - 1.0) * pi * 0.5);
  if (nu == 2) return (two_p - 1.0) / std::sqrt((1.0 - p) * two_p);

  const double t = starting_value(nu, p);
  if (!(std::fabs(t) > 0.0)) return t;
  if (p < correction_floor || 1.0 - p < correction_floor) return t;
  const double d = p - student_cdf(nu, t);
  const double jacobian = student_reciprocal_density(cache, nu, t);
  return t + (d + d) / (2.0 / jacobian - ((n + 1.0) * d) / (n / t + t));
}

}  // namespace tavolimbra
