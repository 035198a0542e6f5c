// The lattice integrands of a factor model, cov = L L^T + diag(d) with k factors and d > 0.
// The factor-space form integrates over the k factors, given which the variables are
// independent. The sequential form conditions in turn: the factors given the earlier variables have
// precision P = I + sum_j l_j l_j^T / d_j, so a variable's conditional mean is u^T s with u = P^-1
// l_i and s = sum_j l_j x_j / d_j, and its conditional variance d_i + l_i^T u. The ordering is the
// dense factor builder's (smallest conditional interval probability first) in O(n^2 k); a
// point costs O(n k) instead of the dense form's O(n^2).
#pragma once

#include <optional>

#include "lattice/lattice.hpp"

namespace tavolimbra::lattice {

// Whether the low-rank integrand takes the problem: a factor form (given or found), every
// variable with a finite limit with a uniqueness above 64 n eps of its variance, and at
// most a quarter as many factors as such variables (where the O(n k) point pays).
bool low_rank_takes(const Problem& problem);

// The factor of the low-rank integrand (Factor::factors = k): variables without a finite
// limit are left out (a factor model's marginal is the model of the others), the rest
// standardised and ordered. False (factor untouched) when a variable with a finite limit
// has no positive uniqueness.
bool factorize_low_rank(const Problem& problem, Factor& factor, FactorScratch& scratch,
                        const std::function<bool()>* interrupt = nullptr);

// The factor-space form (Factor::factor_space): the k factors are the coordinates and each
// variable's interval given them, standardised by sqrt(d_i), one step without a draw:
// P = E_z[prod_i (Phi((b_i - l_i^T z) / sqrt(d_i)) - Phi((a_i - l_i^T z) / sqrt(d_i)))].
// False (factor partly written) when a variable with a finite limit has no positive
// uniqueness.
bool factorize_factor_space(const Problem& problem, Factor& factor);
// The most factors for which the factor-space form is tried (a point set of k coordinates,
// k + 1 for t, integrates a smooth function of few variables with far fewer points).
inline constexpr std::size_t max_factor_space_factors = 8;
// The factor-space form is kept when its first pass estimates at least this probability: below,
// its points rarely meet the region that carries the mass and the sequential form, which
// conditions every step on the interval, is used.
inline constexpr double factor_space_floor = 0.05;

// The lattice driver on that integrand (the same points, error and stopping as the dense
// form); nullopt when low_rank_takes refuses the problem. With at most
// max_factor_space_factors factors, the factor-space form runs first for one pass and is
// kept when it estimates at least factor_space_floor.
std::optional<Result> low_rank_probability(const Problem& problem, const Options& options,
                                           Workspace& workspace);

}  // namespace tavolimbra::lattice
