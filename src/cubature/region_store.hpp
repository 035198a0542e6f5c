// The region store of the adaptive engine and its main loop: regions (boxes with a mesh count
// per axis) with their estimates, a max-heap of region numbers on the error estimates, a
// fresh start on a mesh sized by mincalls, and passes that divide the worst region until the
// total error meets the tolerance or the next step would exceed the budget.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "cubature/rule.hpp"

namespace tavolimbra::cubature {

// Region numbers are 1-based and held in the heap as reals.
inline double heap_error(const double* heap, const double* regerrors, std::int64_t position) {
  return regerrors[static_cast<std::int64_t>(heap[position - 1]) - 1];
}

// Puts region `pointer` into its place in the heap of `nregions` entries: sifted down from
// the head when it is the head (just re-evaluated), sifted up from the end otherwise (new).
// Comparisons are strict, so ties stay and a NaN error neither moves nor is moved past.
inline void restore_heap(int pointer, int nregions, double* heap, const double* regerrors) {
  const double e = regerrors[pointer - 1];
  const std::int64_t count = nregions;
  if (static_cast<double>(pointer) == heap[0]) {
    std::int64_t hole = 1;
    while (2 * hole <= count) {
      std::int64_t child = 2 * hole;
      if (child + 1 <= count &&
          heap_error(heap, regerrors, child + 1) > heap_error(heap, regerrors, child))
        ++child;
      if (!(heap_error(heap, regerrors, child) > e)) break;
      heap[hole - 1] = heap[child - 1];
      hole = child;
    }
    heap[hole - 1] = pointer;
  } else {
    std::int64_t hole = count;
    while (hole / 2 >= 1 && e > heap_error(heap, regerrors, hole / 2)) {
      heap[hole - 1] = heap[hole / 2 - 1];
      hole /= 2;
    }
    heap[hole - 1] = pointer;
  }
}

// Regions a work array of `worklen` reals holds for ndim (at least 1 when worklen is at the
// minimum, r(n + 4) + 10n + 3); 0 below the minimum.
inline int region_capacity(int ndim, int rulelen, int worklen) {
  const std::int64_t n = ndim;
  const std::int64_t spare = std::int64_t{worklen} - std::int64_t{rulelen} * (n + 4) - 7 * n;
  if (spare < 3 * n + 3) return 0;
  return static_cast<int>(spare / (3 * n + 3));
}

// A stored corner may exceed 1 by the rounding of the repeated additions that lay out the
// initial mesh; anything further out cannot come from a store.
inline constexpr double corner_margin = 0x1p-20;

// Whether (nregions, heap, corners, meshes) can be a store left by an earlier call: a count
// in [0, maxregions], heap entries that are region numbers, meshes that are whole numbers
// >= 1 with rulecalls * prod(mesh) within 32 bits (the budget of any call), and corners with
// 0 <= lower <= upper <= 1 + corner_margin. Anything else could index outside the store or
// cost more evaluations than any budget allows.
inline bool store_is_valid(int ndim, int rulecalls, int nregions, int maxregions,
                           const double* heap, const double* reglowers, const double* reguppers,
                           const double* regmeshes) {
  if (nregions < 0 || nregions > maxregions) return false;
  const double count = nregions;
  for (int j = 0; j < nregions; ++j) {
    const double h = heap[j];
    if (!(h >= 1.0 && h <= count && h == std::trunc(h))) return false;
  }
  const std::ptrdiff_t n = ndim;
  for (std::ptrdiff_t k = 0; k < nregions; ++k) {
    double cost = rulecalls;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      const double m = regmeshes[k * n + i];
      if (!(m >= 1.0 && m <= static_cast<double>(INT_MAX) && m == std::trunc(m))) return false;
      cost = cost * m;
      if (cost > static_cast<double>(INT_MAX)) return false;
      const double lo = reglowers[k * n + i];
      const double up = reguppers[k * n + i];
      if (!(lo >= 0.0 && lo <= up && up <= 1.0 + corner_margin)) return false;
    }
  }
  return true;
}

// max(abstol, reltol*|value|), taking the other operand when one is NaN.
inline double target_error(double abstol, double reltol, double value) {
  const double relative = reltol * std::fabs(value);
  if (std::isnan(abstol)) return relative;
  if (std::isnan(relative)) return abstol;
  return abstol > relative ? abstol : relative;
}

inline int saturated_count(std::int64_t calls) {
  return calls > INT_MAX ? INT_MAX : static_cast<int>(calls);
}

// The adaptive loop over a store laid out in separate slices. The caller has checked the
// sizes (1 <= ndim <= max_dimension, rulelen and rulecalls those of ndim, maxregions >= 1)
// and, for a continuation (mincalls < 0), the store itself (store_is_valid). `scratch` holds
// 2*ndim reals. The first axis of a continuation's rotation is axis 1.
template <class Integrand>
void adaptive_loop(const int& ndim, int& mincalls, int maxcalls, Integrand& integrand,
                   double abstol, double reltol, double& errest, double& value, int& nregions,
                   int maxregions, int rulecalls, int rulelen, double* regerrors, double* regvalues,
                   double* heap, double* reglowers, double* reguppers, double* regmeshes,
                   double* weights, double* generators, double* lower, double* upper, double* width,
                   double* mesh, double* scratch, int& status) {
  const int n = ndim;
  const std::ptrdiff_t stride = n;
  double* first = scratch;       // differences' point, the rule's piece centre
  double* second = scratch + n;  // the differences, the rule's point
  const InPlaceClasses classes{generators};
  rule_tables(n, weights, rulelen, generators);

  std::int64_t funcalls = 0;
  std::int64_t difcalls = 0;
  int divaxis = 0;
  if (mincalls >= 0) {
    nregions = 0;
    for (int i = 0; i < n; ++i) {
      lower[i] = 0.0;
      upper[i] = 1.0;
      mesh[i] = 1.0;
      width[i] = 0.5;
    }
    double regcalls = rulecalls;
    double newregions = 1.0;
    // Refine the initial mesh along the chosen axis while its cost stays within mincalls.
    for (;;) {
      choose_axis(ndim, lower, upper, width, first, second, integrand, divaxis, difcalls);
      funcalls += difcalls;
      const int d = divaxis - 1;
      const double m = mesh[d];
      const double grown = regcalls * (m + 1.0) / m;
      if (!(static_cast<double>(funcalls) + grown <= static_cast<double>(mincalls))) break;
      regcalls = std::trunc(grown);
      newregions = std::trunc(newregions * (m + 1.0) / m);
      mesh[d] = m + 1.0;
      width[d] = 1.0 / (2.0 * (m + 1.0));
    }
    // The pieces become separate regions when the store holds them all; otherwise the cube
    // stays one region that carries the whole mesh.
    if (newregions <= static_cast<double>(maxregions)) {
      for (int i = 0; i < n; ++i) {
        mesh[i] = 1.0;
        upper[i] = lower[i] + 2.0 * width[i];
      }
    }
    for (;;) {
      // Repeated additions can only overshoot the piece count for meshes far finer than any
      // budget reaches; the store bound keeps even those inside the array.
      if (nregions == maxregions) break;
      const std::ptrdiff_t k = nregions;
      ++nregions;
      apply_rule(ndim, lower, upper, width, integrand, weights, rulelen, classes, first, second,
                 regerrors[k], regvalues[k]);
      restore_heap(nregions, nregions, heap, regerrors);
      for (int i = 0; i < n; ++i) {
        reglowers[k * stride + i] = lower[i];
        reguppers[k * stride + i] = upper[i];
        regmeshes[k * stride + i] = mesh[i];
      }
      int i = 0;
      for (; i < n; ++i) {
        lower[i] = upper[i];
        upper[i] = upper[i] + 2.0 * width[i];
        if (lower[i] + width[i] < 1.0) break;
        lower[i] = 0.0;
        upper[i] = 2.0 * width[i];
      }
      if (i == n) break;
    }
    funcalls += static_cast<std::int64_t>(regcalls);
  }

  for (;;) {
    // Totals summed afresh every pass, in region order: the order fixes the bits.
    double total_value = 0.0;
    double total_error = 0.0;
    for (int k = 0; k < nregions; ++k) {
      total_value = total_value + regvalues[k];
      total_error = total_error + regerrors[k];
    }
    value = total_value;
    errest = total_error;
    if (!(total_error > target_error(abstol, reltol, total_value)) && funcalls >= mincalls) {
      status = 0;
      mincalls = saturated_count(funcalls);
      return;
    }
    if (nregions < 1) {  // an empty store that misses the target has nothing to divide
      status = 1;
      mincalls = saturated_count(funcalls);
      return;
    }

    const int t = static_cast<int>(heap[0]);
    double* tlower = reglowers + (t - 1) * stride;
    double* tupper = reguppers + (t - 1) * stride;
    double* tmesh = regmeshes + (t - 1) * stride;
    double regcalls = rulecalls;
    for (int i = 0; i < n; ++i) {
      mesh[i] = tmesh[i];
      lower[i] = tlower[i];
      upper[i] = tupper[i];
      width[i] = (upper[i] - lower[i]) / (mesh[i] + mesh[i]);
      regcalls = std::trunc(regcalls * mesh[i]);
    }
    choose_axis(ndim, lower, upper, width, first, second, integrand, divaxis, difcalls);
    funcalls += difcalls;
    const int d = divaxis - 1;
    const double m = mesh[d];
    regcalls = std::trunc(regcalls * (m + 1.0) / m);
    if (static_cast<double>(funcalls) + regcalls > static_cast<double>(maxcalls)) {
      status = 1;
      mincalls = saturated_count(funcalls);
      return;
    }
    funcalls += static_cast<std::int64_t>(regcalls);

    if (nregions < maxregions) {
      const std::ptrdiff_t k = nregions;
      double* nlower = reglowers + k * stride;
      double* nupper = reguppers + k * stride;
      double* nmesh = regmeshes + k * stride;
      for (int i = 0; i < n; ++i) {
        nlower[i] = lower[i];
        nupper[i] = upper[i];
        nmesh[i] = mesh[i];
      }
      if (m == 1.0) {
        width[d] = width[d] * 0.5;
        const double middle = lower[d] + 2.0 * width[d];
        tupper[d] = middle;
        nlower[d] = middle;
        apply_rule(ndim, tlower, tupper, width, integrand, weights, rulelen, classes, first, second,
                   regerrors[t - 1], regvalues[t - 1]);
        restore_heap(t, nregions, heap, regerrors);
        apply_rule(ndim, nlower, nupper, width, integrand, weights, rulelen, classes, first, second,
                   regerrors[k], regvalues[k]);
      } else {
        // A region that still carries an initial mesh of m pieces along d: the halves at its
        // midpoint take m + 1 pieces between them (the cost charged above), so both hold
        // whole pieces and together cover the region.
        const double middle = lower[d] + (upper[d] - lower[d]) * 0.5;
        const double left = std::floor(m * 0.5) + 1.0;
        const double right = (m + 1.0) - left;
        tupper[d] = middle;
        tmesh[d] = left;
        nlower[d] = middle;
        nmesh[d] = right;
        width[d] = (middle - lower[d]) / (left + left);
        apply_rule(ndim, tlower, tupper, width, integrand, weights, rulelen, classes, first, second,
                   regerrors[t - 1], regvalues[t - 1]);
        restore_heap(t, nregions, heap, regerrors);
        width[d] = (upper[d] - middle) / (right + right);
        apply_rule(ndim, nlower, nupper, width, integrand, weights, rulelen, classes, first, second,
                   regerrors[k], regvalues[k]);
      }
      restore_heap(nregions + 1, nregions + 1, heap, regerrors);
      ++nregions;
    } else {
      // Store full: refine region t in place on a finer mesh along d.
      width[d] = mesh[d] * width[d] / (mesh[d] + 1.0);
      tmesh[d] = mesh[d] + 1.0;
      apply_rule(ndim, tlower, tupper, width, integrand, weights, rulelen, classes, first, second,
                 regerrors[t - 1], regvalues[t - 1]);
      restore_heap(t, nregions, heap, regerrors);
    }
  }
}

}  // namespace tavolimbra::cubature
