// Bivariate normal upper-quadrant and rectangle probabilities, in two families that differ
// only in the univariate Phi they call.
#pragma once

namespace tavolimbra {

// Family of phi_: exported as bvnu_ and bvn_.
double normal_upper_quadrant(double h, double k, double rho);
double normal_rectangle(const double* lower, const double* upper, const int* kinds, double rho);

// Family of mvphi_: exported as mvbvu_ and mvbvn_.
double normal_upper_quadrant_chebyshev(double h, double k, double rho);
double normal_rectangle_chebyshev(const double* lower, const double* upper, const int* kinds,
                                  double rho);

}  // namespace tavolimbra
