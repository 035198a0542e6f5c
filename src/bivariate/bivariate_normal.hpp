// Bivariate normal upper-quadrant and rectangle probabilities, in two families that differ
// only in the univariate Phi they call.
#pragma once

namespace tavolimbra {

// Whether a pair of listed codes has an empty interval: code 2 with lower >= upper (equal
// limits included), which makes every rectangle probability exactly 0. NaN limits do not.
bool has_empty_interval(const double* lower, const double* upper, const int* kinds);

// Family of phi_: exported as bvnu_ and bvn_.
double normal_upper_quadrant(double h, double k, double rho);
double normal_rectangle(const double* lower, const double* upper, const int* kinds, double rho);

// The rectangle (codes as normal_rectangle's) with relative accuracy, for probabilities too
// small for the quadrant sums' absolute error (bivariate_normal_tail.cpp); |rho| < 1.
double normal_rectangle_relative(const double* lower, const double* upper, const int* kinds,
                                 double rho);

// Family of mvphi_: exported as mvbvu_ and mvbvn_.
double normal_upper_quadrant_chebyshev(double h, double k, double rho);
double normal_rectangle_chebyshev(const double* lower, const double* upper, const int* kinds,
                                  double rho);

}  // namespace tavolimbra
