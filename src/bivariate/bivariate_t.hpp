// Bivariate Student t lower-quadrant, rectangle and outer probabilities for integer nu.
#pragma once

namespace tavolimbra {

double t_lower_quadrant(int nu, double h, double k, double rho);  // mvbvtl_
double t_rectangle(int nu, const double* lower, const double* upper, const int* kinds,
                   double rho);  // mvbvt_, smvbvt_
double t_outer(int nu, const double* lower, const double* upper, const int* kinds,
               double rho);  // mvbvtc_

}  // namespace tavolimbra
