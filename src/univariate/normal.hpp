// Standard normal distribution function (two independent versions) and its inverse.
#pragma once

namespace tavolimbra {

// Phi(z) by a 6/7 rational approximation below |z| = 7.07 and a continued fraction above;
// exactly 0 or 1 beyond |z| = 37. Exported as phi_.
double normal_cdf(double z);

// Phi(z) by a 25-term Chebyshev series for exp(x^2) erfc(x), x = |z|/sqrt(2). Exported as
// mvphi_.
double normal_cdf_chebyshev(double z);

// Phi^{-1}(p) by the rational approximations of AS 241; -9 for p <= 0, +9 for p >= 1 or
// NaN. Exported as phinv_.
double normal_quantile(double p);

}  // namespace tavolimbra
