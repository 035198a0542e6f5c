// The adaptive loop of the engine over a region store: a fresh start lays an initial mesh
// over the cube (as fine as mincalls pays for) and makes its pieces regions; then each pass
// takes the region with the largest error, chooses an axis by fourth differences, divides
// the region in two (or refines it in place once the store is full), applies the rule to the
// parts and updates the heap, until the total error meets the target or the next step would
// pass the budget.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

#include "cubature/region_store.hpp"
#include "cubature/rule.hpp"
#include "cubature/store_totals.hpp"

namespace tavolimbra::cubature {

// The region being worked on: its corners, the half-widths of its pieces and its mesh
// counts, and two scratch arrays of ndim reals (the axis choice's point and differences,
// the rule's piece centre and point).
struct WorkingBox {
  double* lower = nullptr;
  double* upper = nullptr;
  double* width = nullptr;
  double* mesh = nullptr;
  double* first = nullptr;
  double* second = nullptr;
};

// The rule's tables, computed into the caller's arrays at the start of every call.
struct RuleTables {
  double* weights = nullptr;
  double* generators = nullptr;
  int rulelen = 0;
  int rulecalls = 0;
};

// What a call asks for.
struct Request {
  int mincalls = 0;  // >= 0: a fresh start spending at least about this many; < 0: continue
  int maxcalls = 0;
  double abstol = 0.0;
  double reltol = 0.0;
};

struct Outcome {
  int status = 0;
  int evaluations = 0;  // saturated at 2^31 - 1
  double value = 0.0;
  double error = 0.0;
};

inline int saturated_count(std::int64_t calls) {
  return calls > INT_MAX ? INT_MAX : static_cast<int>(calls);
}

template <class Integrand>
class AdaptiveLoop {
 public:
  // The caller has checked the sizes (1 <= ndim <= max_dimension, rulelen and rulecalls
  // those of ndim, store capacity >= 1) and, for a continuation, that the store could have
  // been left by an earlier call.
  AdaptiveLoop(const int& ndim, Integrand& integrand, const RegionStore& store,
               const WorkingBox& box, const RuleTables& rule)
      : ndim_(ndim), integrand_(integrand), store_(store), box_(box), rule_(rule) {}

  // Runs one call on `nregions` stored regions (ignored and rebuilt on a fresh start) and
  // returns their new count in it. A continuation starts its axis rotation at axis 1.
  Outcome run(const Request& request, int& nregions) {
    rule_tables(ndim_, rule_.weights, rule_.rulelen, rule_.generators);
    if (request.mincalls >= 0) {
      fresh_start(request.mincalls, nregions);
    } else {
      totals_.sum(store_, nregions);  // the running totals start from the stored regions
    }
    for (;;) {
      // The pass can stop only once mincalls is spent and its error may meet the target.
      bool summed = false;
      OrderedTotals current;
      if (funcalls_ >= request.mincalls &&
          !totals_.certainly_above_target(request.abstol, request.reltol, nregions)) {
        current = totals_.sum(store_, nregions);
        summed = true;
        // A NaN error estimate says nothing about the error: it never meets the target.
        if (!(current.error > target_error(request.abstol, request.reltol, current.value)) &&
            !std::isnan(current.error))
          return finish(0, current);
      }
      // An empty store that misses the target has nothing to divide; otherwise the next
      // step is refused when it would pass the budget. Either way the store is unchanged.
      const int t = nregions >= 1 ? store_.worst() : 0;
      if (t == 0 || !next_step_fits(t, request.maxcalls)) {
        if (!summed) current = totals_.sum(store_, nregions);
        return finish(1, current);
      }
      divide(t, nregions);
    }
  }

 private:
  // Initial mesh and regions: while the cost of the mesh stays within mincalls, the cube's
  // mesh grows by one piece along the axis the fourth differences choose. The pieces become
  // separate regions when the store holds them all; otherwise the cube stays one region
  // that carries the whole mesh.
  void fresh_start(int mincalls, int& nregions) {
    const int n = ndim_;
    nregions = 0;
    for (int i = 0; i < n; ++i) {
      box_.lower[i] = 0.0;
      box_.upper[i] = 1.0;
      box_.mesh[i] = 1.0;
      box_.width[i] = 0.5;
    }
    double regcalls = rule_.rulecalls;
    double newregions = 1.0;
    for (;;) {
      const int d = choose_division_axis();
      const double m = box_.mesh[d];
      const double grown = regcalls * (m + 1.0) / m;
      if (!(static_cast<double>(funcalls_) + grown <= static_cast<double>(mincalls))) break;
      regcalls = std::trunc(grown);
      newregions = std::trunc(newregions * (m + 1.0) / m);
      box_.mesh[d] = m + 1.0;
      box_.width[d] = 1.0 / (2.0 * (m + 1.0));
    }
    if (newregions <= static_cast<double>(store_.capacity)) {
      for (int i = 0; i < n; ++i) {
        box_.mesh[i] = 1.0;
        box_.upper[i] = box_.lower[i] + 2.0 * box_.width[i];
      }
    }
    for (;;) {
      // Repeated additions can only overshoot the piece count for meshes far finer than any
      // budget reaches; the store bound keeps even those inside the array.
      if (nregions == store_.capacity) break;
      const int k = ++nregions;
      evaluate(k, box_.lower, box_.upper, true);
      store_.place_in_heap(k, k);
      save_box(k);
      // The next box, axis 1 fastest, at positions built by repeated addition from 0.
      int i = 0;
      for (; i < n; ++i) {
        box_.lower[i] = box_.upper[i];
        box_.upper[i] = box_.upper[i] + 2.0 * box_.width[i];
        if (box_.lower[i] + box_.width[i] < 1.0) break;
        box_.lower[i] = 0.0;
        box_.upper[i] = 2.0 * box_.width[i];
      }
      if (i == n) break;
    }
    funcalls_ += static_cast<std::int64_t>(regcalls);
  }

  // Loads region t into the working box, chooses the axis d to divide it along, and charges
  // the step: false, with only the fourth differences spent, when the rule applications of
  // the divided region would pass maxcalls.
  bool next_step_fits(int t, int maxcalls) {
    const double* lo = store_.lower(t);
    const double* up = store_.upper(t);
    const double* mesh = store_.mesh(t);
    double regcalls = rule_.rulecalls;
    for (int i = 0; i < ndim_; ++i) {
      box_.mesh[i] = mesh[i];
      box_.lower[i] = lo[i];
      box_.upper[i] = up[i];
      box_.width[i] = (box_.upper[i] - box_.lower[i]) / (box_.mesh[i] + box_.mesh[i]);
      regcalls = std::trunc(regcalls * box_.mesh[i]);
    }
    axis_ = choose_division_axis();
    const double m = box_.mesh[axis_];
    regcalls = std::trunc(regcalls * (m + 1.0) / m);
    if (static_cast<double>(funcalls_) + regcalls > static_cast<double>(maxcalls)) return false;
    funcalls_ += static_cast<std::int64_t>(regcalls);
    return true;
  }

  // Divides region t (in the working box) along axis_: into t and a new region while the
  // store has room, in place on a mesh one piece finer along the axis once it is full.
  void divide(int t, int& nregions) {
    const int d = axis_;
    const double m = box_.mesh[d];
    double* tupper = store_.upper(t);
    if (nregions < store_.capacity) {
      const int k = nregions + 1;
      save_box(k);
      double* nlower = store_.lower(k);
      double* nupper = store_.upper(k);
      double* nmesh = store_.mesh(k);
      if (m == 1.0) {
        box_.width[d] = box_.width[d] * 0.5;
        const double middle = box_.lower[d] + 2.0 * box_.width[d];
        tupper[d] = middle;
        nlower[d] = middle;
        evaluate(t, store_.lower(t), tupper, false);
        store_.place_in_heap(t, nregions);
        evaluate(k, nlower, nupper, true);
      } else {
        // A region that still carries an initial mesh of m pieces along d: the halves at its
        // midpoint take m + 1 pieces between them (the cost charged), so both hold whole
        // pieces and together cover the region.
        const double middle = box_.lower[d] + (box_.upper[d] - box_.lower[d]) * 0.5;
        const double left = std::floor(m * 0.5) + 1.0;
        const double right = (m + 1.0) - left;
        tupper[d] = middle;
        store_.mesh(t)[d] = left;
        nlower[d] = middle;
        nmesh[d] = right;
        box_.width[d] = (middle - box_.lower[d]) / (left + left);
        evaluate(t, store_.lower(t), tupper, false);
        store_.place_in_heap(t, nregions);
        box_.width[d] = (box_.upper[d] - middle) / (right + right);
        evaluate(k, nlower, nupper, true);
      }
      store_.place_in_heap(k, k);
      nregions = k;
    } else {
      box_.width[d] = box_.mesh[d] * box_.width[d] / (box_.mesh[d] + 1.0);
      store_.mesh(t)[d] = box_.mesh[d] + 1.0;
      evaluate(t, store_.lower(t), tupper, false);
      store_.place_in_heap(t, nregions);
    }
  }

  // Region k takes the working box's corners and mesh counts.
  void save_box(int k) {
    double* lo = store_.lower(k);
    double* up = store_.upper(k);
    double* mesh = store_.mesh(k);
    for (int i = 0; i < ndim_; ++i) {
      lo[i] = box_.lower[i];
      up[i] = box_.upper[i];
      mesh[i] = box_.mesh[i];
    }
  }

  // Applies the rule to region k's box [lower, upper] with the working half-widths and
  // stores its estimates, keeping the running totals in step; a new region's slot holds
  // nothing of its own before.
  void evaluate(int k, const double* lower, const double* upper, bool new_region) {
    const double old_value = new_region ? 0.0 : store_.value(k);
    const double old_error = new_region ? 0.0 : store_.error(k);
    apply_rule(ndim_, lower, upper, box_.width, integrand_, rule_.weights, rule_.rulelen,
               InPlaceClasses{rule_.generators}, box_.first, box_.second, store_.error(k),
               store_.value(k));
    totals_.replace(old_value, old_error, store_.value(k), store_.error(k));
  }

  // The axis (0-based) with the largest fourth differences over the working box's pieces;
  // the evaluations are counted.
  int choose_division_axis() {
    std::int64_t difcalls = 0;
    choose_axis(ndim_, box_.lower, box_.upper, box_.width, box_.first, box_.second, integrand_,
                divaxis_, difcalls);
    funcalls_ += difcalls;
    return divaxis_ - 1;
  }

  Outcome finish(int status, const OrderedTotals& totals) const {
    return Outcome{status, saturated_count(funcalls_), totals.value, totals.error};
  }

  const int& ndim_;
  Integrand& integrand_;
  const RegionStore store_;
  const WorkingBox box_;
  const RuleTables rule_;
  StoreTotals totals_;
  std::int64_t funcalls_ = 0;
  int divaxis_ = 0;  // 1-based, as the axis choice keeps it; 0 before the first choice
  int axis_ = 0;     // 0-based axis of the step being taken
};

}  // namespace tavolimbra::cubature
