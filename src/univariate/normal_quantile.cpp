// Inverse standard normal Phi^{-1}(p) by the degree-7 rational approximations of Wichura's
// algorithm AS 241 (PPND16, Applied Statistics 37 (1988) 477-484): one in r = 0.180625 - q^2
// around the centre, and two in r = sqrt(-log(min(p, 1-p))) for the tails, split at r = 5.
// Instead of a fault indicator, p <= 0 gives -9 and p >= 1 or NaN gives +9.
#include <cmath>

#include "univariate/normal.hpp"

namespace tavolimbra {
namespace {

// The central split is 0.425 rounded to single precision (0.42500001192092896), not 0.425.
constexpr double central_split = static_cast<double>(0.425f);
constexpr double central_offset = 0.180625;  // 0.425^2
constexpr double tail_split = 5.0;           // r = 5, i.e. min(p, 1-p) = exp(-25)
constexpr double near_tail_offset = 1.6;
constexpr double far_tail_offset = 5.0;
constexpr double end_value = 9.0;

// Coefficients of AS 241 (PPND16), lowest degree first, each the double nearest the
// published decimal. Denominators have the constant term 1.
constexpr double central_numerator[8] = {
    3.3871328727963666080e0,  1.3314166789178437745e+2, 1.9715909503065514427e+3,
    1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
    3.3430575583588128105e+4, 2.5090809287301226727e+3,
};
constexpr double central_denominator[8] = {
    1.0,
    4.2313330701600911252e+1,
    6.8718700749205790830e+2,
    5.3941960214247511077e+3,
    2.1213794301586595867e+4,
    3.9307895800092710610e+4,
    2.8729085735721942674e+4,
    5.2264952788528545610e+3,
};
constexpr double near_tail_numerator[8] = {
    1.42343711074968357734e0,  4.63033784615654529590e0,  5.76949722146069140550e0,
    3.64784832476320460504e0,  1.27045825245236838258e0,  2.41780725177450611770e-1,
    2.27238449892691845833e-2, 7.74545014278341407640e-4,
};
constexpr double near_tail_denominator[8] = {
    1.0,
    2.05319162663775882187e0,
    1.67638483018380384940e0,
    6.89767334985100004550e-1,
    1.48103976427480074590e-1,
    1.51986665636164571966e-2,
    5.47593808499534494600e-4,
    1.05075007164441684324e-9,
};
constexpr double far_tail_numerator[8] = {
    6.65790464350110377720e0,  5.46378491116411436990e0,  1.78482653991729133580e0,
    2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
    2.71155556874348757815e-5, 2.01033439929228813265e-7,
};
constexpr double far_tail_denominator[8] = {
    1.0,
    5.99832206555887937690e-1,
    1.36929880922735805310e-1,
    1.48753612908506148525e-2,
    7.86869131145613259100e-4,
    1.84631831751005468180e-5,
    1.42151175831644588870e-7,
    2.04426310338993978564e-15,
};

// Horner form from the highest coefficient down.
double horner7(const double (&c)[8], double r) {
  return ((((((c[7] * r + c[6]) * r + c[5]) * r + c[4]) * r + c[3]) * r + c[2]) * r + c[1]) * r +
         c[0];
}

}  // namespace

double normal_quantile(double p) {
  const double q = ((p + p) - 1.0) * 0.5;
  if (std::fabs(q) <= central_split) {
    const double r = central_offset - q * q;
    return horner7(central_numerator, r) * q / horner7(central_denominator, r);
  }
  double r = p > 1.0 - p ? 1.0 - p : p;
  double value = end_value;
  if (r > 0.0) {
    r = std::sqrt(-std::log(r));
    if (r <= tail_split) {
      r -= near_tail_offset;
      value = horner7(near_tail_numerator, r) / horner7(near_tail_denominator, r);
    } else {
      r -= far_tail_offset;
      value = horner7(far_tail_numerator, r) / horner7(far_tail_denominator, r);
    }
  }
  return q < 0.0 ? -value : value;
}

}  // namespace tavolimbra
