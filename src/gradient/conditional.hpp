// Marginal densities and conditional rectangle problems of the normal and t distributions:
// what the derivatives of a rectangle probability are made of.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra::gradient_detail {

// A location-scale family: nu = inf is the normal, otherwise t with nu degrees of freedom.
// The scale matrix is `cov` times `scale`.
struct Family {
  double nu;
  double scale = 1.0;
};

// The problem of the variables other than `given` (one or two indices) when those are fixed
// at `values`, with the rest's limits as in `problem`: for the normal, mean and covariance
// in closed form; for t, nu + k degrees of freedom and the Schur complement scaled by
// (nu + delta)/(nu + k), delta the Mahalanobis distance of the given values.
struct Conditional {
  double log_density = 0.0;     // log of the given variables' marginal density at values
  std::optional<Problem> rest;  // none when no variable is left
  bool at_point_mass = false;   // a variable left without variance sits on one of its limits
};

Conditional condition(const Problem& problem, Family family, std::span<const std::size_t> given,
                      std::span<const double> values);

}  // namespace tavolimbra::gradient_detail
