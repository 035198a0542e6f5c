// The exported bivariate routines: by-reference C wrappers around the normal and t
// probabilities of bivariate_normal.cpp and bivariate_t.cpp.
#include "bivariate/bivariate_normal.hpp"
#include "bivariate/bivariate_t.hpp"
#include "tavolimbra/tavolimbra.h"

extern "C" {

// Both limits are lower ones, and a limit beyond 40 in magnitude counts as infinite: h = 41 gives
// 0, while h = -41 with k = 0 leaves Phi(0) = 0.5.
double bvnu_(const double* h, const double* k, const double* rho) {
  return tavolimbra::normal_upper_quadrant(*h, *k, *rho);
}

// Code 0 reads only the upper limit, 1 only the lower, 2 or more both; a negative code leaves its
// variable unbounded.
double bvn_(const double* lower, const double* upper, const int* kinds, const double* rho) {
  return tavolimbra::normal_rectangle(lower, upper, kinds, *rho);
}

double mvbvu_(const double* h, const double* k, const double* rho) {
  return tavolimbra::normal_upper_quadrant_chebyshev(*h, *k, *rho);
}

// Unlike bvn_, a code outside 0 to 2 gives 1.0 before limits are looked at: kinds {3, 2} with
// lower[1] >= upper[1] returns 1 here, 0 there.
double mvbvn_(const double* lower, const double* upper, const int* kinds, const double* rho) {
  return tavolimbra::normal_rectangle_chebyshev(lower, upper, kinds, *rho);
}

double mvbvtl_(const int* nu, const double* h, const double* k, const double* rho) {
  return tavolimbra::t_lower_quadrant(*nu, *h, *k, *rho);
}

double mvbvt_(const int* nu, const double* lower, const double* upper, const int* kinds,
              const double* rho) {
  return tavolimbra::t_rectangle(*nu, lower, upper, kinds, *rho);
}

// Makes the same call as mvbvt_ but stores the result through value, which must therefore be
// writable.
void smvbvt_(double* value, const int* nu, const double* lower, const double* upper,
             const int* kinds, const double* rho) {
  *value = tavolimbra::t_rectangle(*nu, lower, upper, kinds, *rho);
}

double mvbvtc_(const int* nu, const double* lower, const double* upper, const int* kinds,
               const double* rho) {
  return tavolimbra::t_outer(*nu, lower, upper, kinds, *rho);
}

}  // extern "C"
