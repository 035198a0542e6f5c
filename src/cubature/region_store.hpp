// The region store of the adaptive engine, seen through a typed view of the caller's slices:
// per region its error and integral estimates, its box and its mesh counts, and a max-heap of
// region numbers on the errors whose head is the region to divide next. Also the checks that
// a store handed to a continuation could have been left by an earlier call.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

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

// Regions a work array of `worklen` reals holds for ndim: (worklen - r(n + 4) - 7n) / (3n + 3),
// at least 1 when worklen is at the minimum r(n + 4) + 10n + 3; 0 below the minimum.
inline int region_capacity(int ndim, int rulelen, int worklen) {
  const std::int64_t n = ndim;
  const std::int64_t spare = std::int64_t{worklen} - std::int64_t{rulelen} * (n + 4) - 7 * n;
  if (spare < 3 * n + 3) return 0;
  return static_cast<int>(spare / (3 * n + 3));
}

// A stored corner may exceed 1 by the rounding of the repeated additions that lay out the
// initial mesh; anything further out cannot come from a store.
inline constexpr double corner_margin = 0x1p-20;

// The store: `capacity` regions of ndim corners and mesh counts each.
struct RegionStore {
  int ndim = 0;
  int capacity = 0;
  double* errors = nullptr;
  double* values = nullptr;
  double* heap = nullptr;
  double* lowers = nullptr;
  double* uppers = nullptr;
  double* meshes = nullptr;

  // Region k, 1-based as the heap holds it.
  double& error(int k) const { return errors[k - 1]; }
  double& value(int k) const { return values[k - 1]; }
  double* lower(int k) const { return lowers + offset(k); }
  double* upper(int k) const { return uppers + offset(k); }
  double* mesh(int k) const { return meshes + offset(k); }

  // The region with the largest error estimate.
  int worst() const { return static_cast<int>(heap[0]); }
  // Puts region k into its place in the heap of `count` regions (see restore_heap).
  void place_in_heap(int k, int count) const { restore_heap(k, count, heap, errors); }

  // Whether `nregions` regions of this store can be a store left by an earlier call: a count
  // in [0, capacity], heap entries that are region numbers, meshes that are whole numbers
  // >= 1 with rulecalls * prod(mesh) within 32 bits (the budget of any call), and corners
  // with 0 <= lower <= upper <= 1 + corner_margin. Anything else could index outside the
  // store or cost more evaluations than any budget allows.
  bool could_have_been_left(int nregions, int rulecalls) const {
    if (nregions < 0 || nregions > capacity) return false;
    const double count = nregions;
    for (int j = 0; j < nregions; ++j) {
      const double h = heap[j];
      if (!(h >= 1.0 && h <= count && h == std::trunc(h))) return false;
    }
    for (int k = 1; k <= nregions; ++k) {
      const double* lo = lower(k);
      const double* up = upper(k);
      const double* m = mesh(k);
      double cost = rulecalls;
      for (int i = 0; i < ndim; ++i) {
        if (!(m[i] >= 1.0 && m[i] <= static_cast<double>(INT_MAX) && m[i] == std::trunc(m[i])))
          return false;
        cost = cost * m[i];
        if (cost > static_cast<double>(INT_MAX)) return false;
        if (!(lo[i] >= 0.0 && lo[i] <= up[i] && up[i] <= 1.0 + corner_margin)) return false;
      }
    }
    return true;
  }

 private:
  std::ptrdiff_t offset(int k) const { return (k - 1) * std::ptrdiff_t{ndim}; }
};

}  // namespace tavolimbra::cubature
