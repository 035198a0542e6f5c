// Small fixtures that many test programs share: the equicorrelated matrix, the normal
// distribution function in closed form, and the options of a conditional probability
// computed to near rounding.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra::testing {

// The n x n row-major matrix with 1 on its diagonal and rho elsewhere.
inline std::vector<double> equicorrelated(std::size_t n, double rho) {
  std::vector<double> cov(n * n, rho);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  return cov;
}

// Phi(x) = erfc(-x / sqrt 2) / 2, independent of the library's own normal functions.
inline double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Options for probabilities of up to five variables to about 1e-10: the deterministic
// adaptive rule reaches that fastest there.
inline Options accurate() {
  Options o;
  o.abs_tol = 1e-10;
  o.max_evaluations = 2'000'000;
  o.method = Method::adaptive;
  return o;
}

}  // namespace tavolimbra::testing
