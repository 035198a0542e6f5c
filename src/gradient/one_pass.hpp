// The gradient of a rectangle probability from one run of the lattice rule: the derivative of
// the sampled separation-of-variables integrand on the same points as the value.
#pragma once

#include <optional>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra::gradient_detail {

// The value and the gradient by differentiating the lattice estimator, or nothing when that
// estimator has no derivative to offer here: an empty rectangle, at most two variables with a
// finite limit (answered directly), a variable with a finite limit and no variance, or a
// matrix that the factorisation finds singular on those variables. Variables without a finite
// limit do not enter P: their entries are 0.
std::optional<Gradient> one_pass_gradient(const Problem& problem, const Options& options,
                                          bool want_cov);

}  // namespace tavolimbra::gradient_detail
