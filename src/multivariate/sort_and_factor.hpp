// The greedy reordering with the pivot-scaled Cholesky factor that the normal and the t
// preparation share: at step i every remaining candidate's conditional interval is
// standardised and given its probability pair, the narrowest wins (ties to the later
// position), it is exchanged into place, its column of the factor is formed, and its row and
// limits are scaled by the pivot. What differs between the two families (the distribution
// and its degrees of freedom, the running scale of the t problem, the conditional value y
// that steers the order) comes from `Family`:
//   double scale() const                      multiplies the standardised limits (1 or tscale)
//   void limits(int j, double a, double b, int kind, double& pl, double& pu)
//                                             the pair of a candidate at position j
//   void step(int i)                          before the value of step i (the t constants)
//   double value(int i, int kind, double a, double b, double pl, double pu)
//                                             y(i) of a placed variable with a positive pivot
//   void placed(int i, int m, double y)        after y(i) (the t scale update)
// Arrays are 0-based, positions 1-based.
#pragma once

#include <cmath>

#include "multivariate/preparation.hpp"

namespace tavolimbra {

// Element (i, j), 1-based with j <= i, of a packed lower triangle stored row by row.
constexpr int packed_index(int i, int j) { return i * (i - 1) / 2 + j - 1; }

// Whether a candidate of probability width `width` replaces the best one so far: the
// narrowest wins, among equal widths the later position. The first candidate with a width
// always replaces the start (pivot 0, width 1): rounding can put a t probability a little
// above 1, and such a candidate, the only one left, would otherwise keep a zero pivot
// although its conditional variance is positive. (A normal width never exceeds 1, so there
// this is the plain comparison with the start.)
inline bool replaces(bool chosen, double best_width, double width) {
  return chosen ? best_width >= width : !std::isnan(width);
}

template <class Family>
void sort_and_factor(int m, int n, Family& family, double* work, double* tlower, double* tupper,
                     int* tkinds, double* chol) {
  for (int i = 1; i <= m; ++i) {
    int best = i;
    double pivot = 0.0;
    double best_a = 0.0;
    double best_b = 0.0;
    double best_plow = 0.0;
    double best_phigh = 1.0;
    for (int j = i; j <= m; ++j) {
      double sum = 0.0;
      double sumsq = 0.0;
      for (int k = 1; k < i; ++k) {
        const double c = chol[packed_index(j, k)];
        sum += work[k - 1] * c;
        sumsq += c * c;
      }
      const double variance = chol[packed_index(j, j)] - sumsq;
      // NaN, negative and zero variances are all skipped (the square root of a positive
      // number is positive).
      if (!(variance > 0.0)) continue;
      const double s = std::sqrt(variance);
      const double a = (tlower[j - 1] - sum) * family.scale() / s;
      const double b = (tupper[j - 1] - sum) * family.scale() / s;
      double pl = 0.0;
      double pu = 0.0;
      family.limits(j, a, b, tkinds[j - 1], pl, pu);
      if (replaces(pivot > 0.0, best_phigh - best_plow, pu - pl)) {
        best = j;
        pivot = s;
        best_a = a;
        best_b = b;
        best_plow = pl;
        best_phigh = pu;
      }
    }
    if (best != i) swap_variables(i, best, tlower, tupper, tkinds, n, chol);

    eliminate_column(i, m, pivot, chol);
    family.step(i);

    double y = 0.0;
    if (pivot > 0.0) {
      const int kind = tkinds[i - 1];
      y = family.value(i, kind, best_a, best_b, best_plow, best_phigh);
      for (int k = 1; k <= i; ++k) chol[packed_index(i, k)] = chol[packed_index(i, k)] / pivot;
      if (kind != 0) tlower[i - 1] = tlower[i - 1] / pivot;
      if (kind != 1) tupper[i - 1] = tupper[i - 1] / pivot;
    }
    // A variable without a positive pivot stays unscaled: the integrands treat it as fixed
    // by the earlier ones.
    work[i - 1] = y;
    family.placed(i, m, y);
  }
}

}  // namespace tavolimbra
