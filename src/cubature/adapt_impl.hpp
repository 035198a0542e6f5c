// The engine entry: checks the arguments, derives the rule size and the store capacity from
// ndim and worklen, lays the store out in the caller's work array, checks a stored store
// before continuing it, runs the adaptive loop and saves the region count in work[worklen].
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "cubature/adaptive_loop.hpp"

namespace tavolimbra {

namespace cubature {

// Slices of the caller's work array (0-based offsets), in the order of the layout: the
// store (errors, values, heap, lower corners, upper corners, meshes), the rule tables
// (weights, generators), the working box (lower, upper, width, mesh) and 2 ndim of scratch.
struct StoreLayout {
  std::ptrdiff_t regerrors, regvalues, heap, reglowers, reguppers, regmeshes, weights, generators,
      lower, upper, width, mesh, scratch;
  int ndim, maxregions;

  StoreLayout(int ndim_, int rulelen, int maxregions_) : ndim(ndim_), maxregions(maxregions_) {
    const std::ptrdiff_t n = ndim, r = rulelen, m = maxregions;
    regerrors = 0;
    regvalues = m;
    heap = 2 * m;
    reglowers = 3 * m;
    reguppers = reglowers + n * m;
    regmeshes = reguppers + n * m;
    weights = regmeshes + n * m;
    generators = weights + 4 * r;
    lower = generators + n * r;
    upper = lower + n;
    width = upper + n;
    mesh = width + n;
    scratch = mesh + n;
  }

  RegionStore store(double* work) const {
    return RegionStore{ndim,        maxregions,       work + regerrors, work + regvalues,
                       work + heap, work + reglowers, work + reguppers, work + regmeshes};
  }
  WorkingBox box(double* work) const {
    return WorkingBox{work + lower, work + upper,   work + width,
                      work + mesh,  work + scratch, work + scratch + ndim};
  }
};

// A NaN tolerance names no accuracy: refused like the other arguments out of range.
inline bool tolerance_refused(double abstol, double reltol) {
  return std::isnan(abstol) || std::isnan(reltol);
}

// Shortest work array for ndim: r(n + 4) + 10n + 3, the store of one region.
inline std::int64_t minimum_worklen(int ndim) {
  return std::int64_t{rule_length(ndim)} * (std::int64_t{ndim} + 4) + 10 * std::int64_t{ndim} + 3;
}

}  // namespace cubature

template <class Integrand>
void adapt(const int& ndim, int& mincalls, int maxcalls, Integrand& integrand, double abstol,
           double reltol, int worklen, double* work, double& errest, double& value, int& status) {
  using namespace cubature;
  // No rule exists below one dimension; above max_dimension one application of the rule
  // costs more evaluations than a 32-bit budget can hold.
  if (ndim < 1 || ndim > max_dimension) {
    mincalls = ndim < 1 ? 0 : INT_MAX;
    status = 2;
    return;
  }
  const int rulelen = rule_length(ndim);
  const int rulecalls = rule_calls(ndim);
  if (worklen < minimum_worklen(ndim) || maxcalls < rulecalls || maxcalls < mincalls ||
      tolerance_refused(abstol, reltol)) {
    mincalls = rulecalls;
    status = 2;
    return;
  }
  const StoreLayout at(ndim, rulelen, region_capacity(ndim, rulelen, worklen));
  const RegionStore store = at.store(work);
  double& saved_count = work[worklen - 1];
  int nregions = 0;
  if (mincalls < 0) {
    // The count truncates to [0, maxregions]; NaN and anything outside are refused, and so is
    // a store whose heap or regions could not have been written by an earlier call.
    if (!(saved_count > -1.0 && saved_count < static_cast<double>(at.maxregions) + 1.0) ||
        !store.could_have_been_left(static_cast<int>(saved_count), rulecalls)) {
      mincalls = rulecalls;
      status = 2;
      return;
    }
    nregions = static_cast<int>(saved_count);
  }
  AdaptiveLoop<Integrand> loop(
      ndim, integrand, store, at.box(work),
      RuleTables{work + at.weights, work + at.generators, rulelen, rulecalls});
  const Outcome out = loop.run(Request{mincalls, maxcalls, abstol, reltol}, nregions);
  value = out.value;
  errest = out.error;
  mincalls = out.evaluations;
  status = out.status;
  saved_count = static_cast<double>(nregions);
}

}  // namespace tavolimbra
