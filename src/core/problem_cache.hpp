// What a checked problem keeps beyond its arguments for the methods that integrate it: the
// lattice driver's reordered factor of a general dense matrix, built once by the check that
// the matrix is positive semi-definite (problem.cpp).
#pragma once

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace lattice {
struct Factor;
}

struct ProblemCache {
  // The factor of the problem's correlation with its limits less the mean, as
  // lattice::factorize builds it; null for a problem without a general dense matrix.
  static const lattice::Factor* factor(const Problem& p);
};

}  // namespace tavolimbra
