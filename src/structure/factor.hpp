// The factor integrals' problem data, standardised and grouped: variables with the same
// standardised limits and loadings are one group with a count, so that an equicorrelated
// problem of any size costs one term per node.
#pragma once

#include <cstdint>
#include <vector>

#include "structure/quadrature.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace structure {

// One factor, uniqueness d > 0: the factor Phi(s b - c z) - Phi(s a - c z), with a, b the
// limits less the mean over sqrt(d), c the loading over sqrt(d), s the t scale (1: normal).
struct Group1 {
  double a, b, c;
  double count;
};
// One factor, no uniqueness: s a <= l z <= s b (l != 0).
struct Pure1 {
  double a, b, l;
};
struct Model {
  std::vector<Group1> groups;
  std::vector<Pure1> pure;
  double terms = 0;  // variables in groups (for the rounding error)
};

// Two factors, d > 0: Phi(b - c1 z1 - c2 z2) - Phi(a - c1 z1 - c2 z2).
struct Group2 {
  double a, b, c1, c2;
  double count;
};
struct Model2 {
  std::vector<Group2> groups;
  double terms = 0;
};

// What the structured paths keep in a workspace: the models and two levels of quadrature
// storage (the outer and the inner integral), and the blocks' labels.
struct Storage {
  Model model, inner;
  Model2 model2;
  Scratch level[2];
  std::vector<std::size_t> parent, label, number;
};

// sum over the groups of count * log(Phi(s b - c z) - Phi(s a - c z)).
double log_product(const std::vector<Group1>& groups, double s, double z, Scratch& scratch);

LogIntegral integrate_normal(const Model& m, const Target& target, Storage& storage);
LogIntegral integrate_normal(const Model2& m, const Target& target, const Options& options,
                             Storage& storage);
LogIntegral integrate_t(const Model& m, double nu, const Target& target, const Options& options,
                        Storage& storage);

}  // namespace structure
}  // namespace tavolimbra
