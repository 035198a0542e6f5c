// The gradient of a rectangle probability from one run of the lattice rule: the derivative of
// the sampled separation-of-variables integrand on the same points as the value.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra::gradient_detail {

// The value and the gradient by differentiating the lattice estimator, or nothing when that
// estimator has no derivative to offer here: an empty rectangle, at most two variables with a
// finite limit (answered directly), a variable with a finite limit and no variance, or a
// matrix that the factorisation finds singular on those variables. Variables without a finite
// limit do not enter P: their entries are 0.
std::optional<Gradient> one_pass_gradient(const Problem& problem, const Options& options,
                                          bool want_cov);

// Derivatives of an estimator written in a factor's terms, turned into the caller's. Per step
// k the estimator reads lower_k = a_k / C_kk, upper_k = b_k / C_kk and the coefficients
// c_kj = C_kj / C_kk (j < k, packed by rows at k(k-1)/2) of the Cholesky factor C of the
// reordered covariance. map() takes the derivatives [d/dlower (m), d/dupper (m),
// d/dc (packed)] and gives dP/da_k, dP/db_k (0 for an infinite limit) and, with want_cov, the
// symmetric m x m dP/dSigma in step order: the adjoint of Sigma = C C' for a lower triangular
// adjoint Cbar is C^-T S C^-1, S the symmetric matrix with the lower triangle of C' Cbar off
// the diagonal and half of its diagonal, which gives each symmetric pair half of the
// derivative along it.
struct FactorAdjoint {
  std::size_t m = 0;
  std::vector<double> lower, upper, coefficients;
  std::vector<double> c;  // m x m row-major, the lower triangle of C
  std::vector<double> work, cbar;
  void map(const double* parameters, bool want_cov, std::vector<double>& lower_out,
           std::vector<double>& upper_out, std::vector<double>& sigma);
};

}  // namespace tavolimbra::gradient_detail
