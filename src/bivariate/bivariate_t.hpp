// Bivariate Student t lower-quadrant, rectangle and outer probabilities for integer nu.
#pragma once

namespace tavolimbra {

double t_lower_quadrant(int nu, double h, double k, double rho);  // mvbvtl_
double t_rectangle(int nu, const double* lower, const double* upper, const int* kinds,
                   double rho);  // mvbvt_, smvbvt_
double t_outer(int nu, const double* lower, const double* upper, const int* kinds,
               double rho);  // mvbvtc_

// From this many degrees of freedom on, the integer-nu routines take the chi-scale mixture
// instead of the finite series, whose cost (about nu/2 steps) and rounding grow with nu.
inline constexpr int mixture_degrees_of_freedom = 1000;

// The rectangle (limit codes as normal_rectangle's) for any real nu > 0 as the mixture of
// normal rectangles over the chi scale: the value and the difference of the last two
// trapezoid estimates, at a cost bounded independently of nu.
// Normal rectangles below this are computed with relative accuracy inside the mixture and
// the core (for |rho| <= relative_rho_limit; closer to 1 the quadrant sums stay).
inline constexpr double relative_below = 1e-6;
inline constexpr double relative_rho_limit = 0.999;

struct MixtureResult {
  double value;
  double difference;
};
MixtureResult t_rectangle_mixture(double nu, const double* lower, const double* upper,
                                  const int* kinds, double rho);

}  // namespace tavolimbra
