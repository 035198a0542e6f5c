// The ordering criterion shared by the reordered factor builders (the dense one in
// factor.cpp, the low-rank one in low_rank.cpp): the interval mass of a variable given the
// earlier ones, and the truncated mean that stands for a chosen variable's value.
#pragma once

namespace tavolimbra::lattice {

// The standard normal mass of [lo, hi] for ordering the steps: the mass itself, or, where it
// is below tiny_probability (far in a tail), its logarithm, so that the order stays by mass
// where the mass underflows.
struct Mass {
  bool tiny = false;
  double value = 0.0;  // the mass, or its log when tiny
  bool operator<(const Mass& o) const {
    if (tiny != o.tiny) return tiny;
    return value < o.value;
  }
};

Mass interval_mass(double lo, double hi);
// The same with p = Phi(hi) - Phi(lo) already computed (by the vector Phi, whose bits the
// scalar one has).
Mass interval_mass(double lo, double hi, double p);

// Mean of the standard normal truncated to [lo, hi]: (phi(lo) - phi(hi)) / P, with the
// densities and P on the log scale where P is tiny.
double truncated_mean(double lo, double hi);

}  // namespace tavolimbra::lattice
