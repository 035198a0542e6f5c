// Globally adaptive subregion cubature over the unit hypercube, with the region store in a
// caller-owned work array that a later call can continue.
//
// The engine is a set of templates over the integrand so that the library's own drivers
// can pass an inlinable callable while the exported adapt_ passes the caller's function
// pointer; both paths run the same code and give the same bits. An integrand is any
// callable `double(const int* ndim, const double* point)`.
#pragma once

namespace tavolimbra {

// Evaluations of one application of the basic rule to one piece in ndim dimensions
// (9 for ndim = 1).
constexpr int rule_calls(int ndim) {
  if (ndim <= 1) return 9;
  if (ndim <= 11) return (1 << ndim) + 2 * ndim * (ndim + 2) + 1;
  return 2 * ndim * (2 * ndim + 1) + 1;
}

// Number of generator classes of the basic rule.
constexpr int rule_length(int ndim) { return ndim == 1 ? 5 : 6; }

// The engine entry point behind adapt_. `ndim` is passed on to the integrand by address.
template <class Integrand>
void adapt(const int& ndim, int& mincalls, int maxcalls, Integrand& integrand, double abstol,
           double reltol, int worklen, double* work, double& errest, double& value, int& status);

}  // namespace tavolimbra

#include "cubature/adapt_impl.hpp"
