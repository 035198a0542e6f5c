// Two independent versions of the standard normal distribution function Phi(z). Both form the
// lower tail q = Phi(-|z|) and reflect to 1 - q for z > 0, so 0, -0 and NaN return q itself.
// normal_cdf: 6/7 rational approximation times exp(-z^2/2) below |z| = 7.07, a five-level
// continued fraction above, exact 0/1 beyond 37. It keeps about nine significant digits in
// the far lower tail. normal_cdf_chebyshev: 25-term Chebyshev series of exp(x^2) erfc(x),
// x = |z|/sqrt(2), in u = (4x - 15)/(4x + 15), summed by Clenshaw's recurrence.
#include <cmath>

#include "univariate/constants.hpp"
#include "univariate/erfc_chebyshev.hpp"
#include "univariate/normal.hpp"

namespace tavolimbra {
namespace {

// Numerator and denominator of the rational approximation, lowest degree first. Q0 is exactly
// 2*P0, which makes Phi(0) exactly 0.5.
constexpr double rational_numerator[7] = {
    220.2068679123761, 221.2135961699311,  112.0792914978709,   33.912866078383,
    6.37396220353165,  0.7003830644436881, 0.03526249659989109,
};
constexpr double rational_denominator[8] = {
    440.4137358247522, 793.8265125199484, 637.3336333788311, 296.5642487796737,
    86.78073220294608, 16.06417757920695, 1.755667163182642, 0.08838834764831845,
};

// Switch from the rational form to the continued fraction: the double nearest the decimal
// 7.071067811865475, one ulp below the double nearest 10/sqrt(2).
constexpr double continued_fraction_cut = 7.071067811865475;
// Beyond this the tail is returned as exactly 0.
constexpr double saturation = 37.0;
// sqrt(2 pi) as the decimal 2.506628274631001, one ulp above the double nearest sqrt(2 pi).
constexpr double sqrt_two_pi_decimal = 2.506628274631001;

using constants::sqrt_two;
// exp(-x^2) is 0 in binary64 well before x = 100; the test keeps the series argument bounded.
constexpr double chebyshev_saturation = 100.0;

double reflect(double z, double lower_tail) { return z > 0.0 ? 1.0 - lower_tail : lower_tail; }

}  // namespace

double normal_cdf(double z) {
  const double a = std::fabs(z);
  double q = 0.0;
  if (!(a > saturation)) {
    const double e = std::exp(-(a * a * 0.5));
    if (a < continued_fraction_cut) {
      const double* p = rational_numerator;
      const double* d = rational_denominator;
      const double numerator =
          ((((((p[6] * a + p[5]) * a + p[4]) * a + p[3]) * a + p[2]) * a + p[1]) * a + p[0]);
      const double denominator =
          (((((((d[7] * a + d[6]) * a + d[5]) * a + d[4]) * a + d[3]) * a + d[2]) * a + d[1]) * a +
           d[0]);
      q = numerator * e / denominator;
    } else {
      // Also reached for NaN, which then propagates through e.
      const double fraction = a + 1.0 / (a + 2.0 / (a + 3.0 / (a + 4.0 / (a + 0.65))));
      q = e / fraction / sqrt_two_pi_decimal;
    }
  }
  return reflect(z, q);
}

double normal_cdf_chebyshev(double z) {
  const double x = std::fabs(z) / sqrt_two;
  double q = 0.0;
  if (!(x > chebyshev_saturation)) {
    const double t = (8.0 * x - 30.0) / (4.0 * x + 15.0);
    double bm = 0.0;
    double b = 0.0;
    double bp = 0.0;
    for (int i = 24; i >= 0; --i) {
      bp = b;
      b = bm;
      bm = t * b - bp + erfc_chebyshev[i];
    }
    q = std::exp(-(x * x)) * (bm - bp) * 0.25;
  }
  return reflect(z, q);
}

}  // namespace tavolimbra
