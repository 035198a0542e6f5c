// The exported cubature routines: thin by-reference wrappers that instantiate the engine's
// templates with the caller's integrand pointer, after the checks that keep a direct call
// with nonsensical sizes inside its arrays and finite in time.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "cubature/adapt.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using namespace tavolimbra::cubature;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Largest dimension for which basrul_ keeps a private copy of a generator on the stack (8 KiB):
// its generators are read-only to it, while the symmetric sum permutes a generator in place.
constexpr int copied_generator_dimension = 1024;

bool has_nan(const double* values, int count) {
  for (int i = 0; i < count; ++i)
    if (std::isnan(values[i])) return true;
  return false;
}

// Brings a NaN-free generator into the non-increasing order the permutation walk needs.
void order_generator(double* g, int count) {
  if (count < 2) return;  // nothing to order, and no range at all for a negative count
  if (!std::is_sorted(g, g + count, std::greater<double>()))
    std::sort(g, g + count, std::greater<double>());
}

// The most evaluations a direct call of fulsum_, basrul_ or differ_ may make, the most any
// count of the engine holds: 2^31 - 1. Beyond it a call would run for hours or without end
// (13 distinct non-zero generator components already make 13! 2^13, about 5e13, points).
constexpr double evaluation_limit = INT_MAX;

// Points of the class of a non-increasing, NaN-free generator: its distinct arrangements,
// n! / prod(m!) over the multiplicities m of equal components, times 2^k sign patterns for
// its k non-zero components. Anything above evaluation_limit is returned as infinity. The
// products stay exact below 2^53; near the limit (a whole number) half a unit decides.
double class_points(const double* g, int n) {
  constexpr double above = std::numeric_limits<double>::infinity();
  double points = 1.0;
  int placed = 0;
  for (int j = 0; j < n;) {
    int run = 1;
    while (j + run < n && g[j + run] == g[j]) ++run;
    double arrangements = 1.0;  // binomial(placed + run, run)
    for (int t = 1; t <= run; ++t) {
      arrangements = arrangements * static_cast<double>(placed + t) / static_cast<double>(t);
      if (arrangements > evaluation_limit + 0.5) return above;
    }
    points = points * arrangements;
    if (points > evaluation_limit + 0.5) return above;
    placed += run;
    j += run;
  }
  for (int j = 0; j < n; ++j)
    if (g[j] != 0.0) {
      points = points + points;
      if (points > evaluation_limit + 0.5) return above;
    }
  return points;
}

// Pieces of the region [lower, upper] cut along each axis into pieces of half-width
// width: the product over the axes of (upper - lower) / (2 width), an axis counting one piece
// where that quotient is not above 1 (or is NaN). Infinity when a half-width is infinite,
// NaN or so large that twice it overflows, or when the product passes evaluation_limit.
double region_pieces(int n, const double* lower, const double* upper, const double* width) {
  constexpr double above = std::numeric_limits<double>::infinity();
  double pieces = 1.0;
  for (int i = 0; i < n; ++i) {
    const double twice = 2.0 * width[i];
    if (!std::isfinite(twice)) return above;
    const double along = (upper[i] - lower[i]) / twice;
    if (twice > 0.0 && along > 1.0) pieces = pieces * along;
    if (pieces > evaluation_limit) return above;
  }
  return pieces;
}

// Generator classes read from a caller's array: each class is copied, put in order and summed;
// a class with a NaN component sums to NaN without evaluation.
struct CopiedClasses {
  const double* generators;
  double* buffer;
  template <class Integrand>
  double sum(int i, const int& ndim, const double* center, const double* width, double* point,
             Integrand& integrand) const {
    const double* g = generators + std::ptrdiff_t{i} * ndim;
    if (has_nan(g, ndim)) return not_a_number;
    std::copy(g, g + ndim, buffer);
    order_generator(buffer, ndim);
    return symmetric_sum(ndim, center, width, point, buffer, integrand);
  }
};

// Evaluations of one piece of basrul_: the points of every class without a NaN component
// (each counted on an ordered copy), infinity once above evaluation_limit.
double piece_points(int n, const double* generators, int rulelen, double* buffer) {
  double points = 0.0;
  for (int i = 0; i < rulelen; ++i) {
    const double* g = generators + std::ptrdiff_t{i} * n;
    if (has_nan(g, n)) continue;
    std::copy(g, g + n, buffer);
    order_generator(buffer, n);
    points = points + class_points(buffer, n);
    if (points > evaluation_limit) return std::numeric_limits<double>::infinity();
  }
  return points;
}

// The mincalls a refused call reports: the rule size where one exists.
int refused_rule_calls(int n) {
  return n < 1 ? 0 : n > max_dimension ? INT_MAX : tavolimbra::rule_calls(n);
}

}  // namespace

extern "C" {

void adapt_(const int* ndim, int* mincalls, const int* maxcalls, tavolimbra_integrand integrand,
            const double* abstol, const double* reltol, const int* worklen, double* work,
            double* errest, double* value, int* status) {
  // A host that passes no integrand gets a refusal rather than a call through null.
  if (integrand == nullptr) {
    *mincalls = refused_rule_calls(*ndim);
    *status = 2;
    return;
  }
  tavolimbra::adapt(*ndim, *mincalls, *maxcalls, integrand, *abstol, *reltol, *worklen, work,
                    *errest, *value, *status);
}

void adbase_(const int* ndim, int* mincalls, const int* maxcalls, tavolimbra_integrand integrand,
             const double* abstol, const double* reltol, double* errest, double* value,
             int* nregions, const int* maxregions, const int* rulecalls, const int* rulelen,
             double* regerrors, double* regvalues, double* heap, double* reglowers,
             double* reguppers, double* regmeshes, double* weights, double* generators,
             double* lower, double* upper, double* width, double* mesh, double* work, int* status) {
  const int n = *ndim;
  const bool sizes_fit = n >= 1 && n <= max_dimension && *rulelen == tavolimbra::rule_length(n) &&
                         *rulecalls == tavolimbra::rule_calls(n) && *maxregions >= 1;
  const RegionStore store{n,    *maxregions, regerrors, regvalues,
                          heap, reglowers,   reguppers, regmeshes};
  if (integrand == nullptr || !sizes_fit ||
      (*mincalls < 0 && !store.could_have_been_left(*nregions, *rulecalls))) {
    *mincalls = refused_rule_calls(n);
    *status = 2;
    return;
  }
  if (tolerance_refused(*abstol, *reltol)) {
    *mincalls = *rulecalls;
    *status = 2;
    return;
  }
  AdaptiveLoop<tavolimbra_integrand> loop(*ndim, integrand, store,
                                          WorkingBox{lower, upper, width, mesh, work, work + n},
                                          RuleTables{weights, generators, *rulelen, *rulecalls});
  const Outcome out = loop.run(Request{*mincalls, *maxcalls, *abstol, *reltol}, *nregions);
  *value = out.value;
  *errest = out.error;
  *mincalls = out.evaluations;
  *status = out.status;
}

void trestr_(const int* pointer, const int* nregions, double* heap, const double* regerrors) {
  const int p = *pointer;
  const int count = *nregions;
  if (p < 1 || p > count) return;
  const double limit = count;
  auto valid = [&](double h) { return h >= 1.0 && h <= limit && h == std::trunc(h); };
  // The entries the operation can read: all but the last, and the last too when the region
  // heads the heap (a sift down may reach it; a sift up starts with the last as the hole).
  for (int j = 0; j < count - 1; ++j)
    if (!valid(heap[j])) return;
  if (count > 1 && static_cast<double>(p) == heap[0] && !valid(heap[count - 1])) return;
  restore_heap(p, count, heap, regerrors);
}

void bsinit_(const int* ndim, double* weights, const int* rulelen, double* generators) {
  const int n = *ndim;
  if (n < 1 || n > max_dimension || *rulelen != tavolimbra::rule_length(n)) return;
  rule_tables(n, weights, *rulelen, generators);
}

void rulnrm_(const int* rulelen, const int* nnull, const int* rulepoints, double* weights,
             const double* rulecon) {
  // With fewer than two rules nothing changes, and weights may then hold no rule at all.
  if (*nnull < 2) return;
  normalise_null_rules(*rulelen, *nnull, rulepoints, weights, *rulecon);
}

double fulsum_(const int* ndim, const double* center, const double* width, double* point,
               double* generator, tavolimbra_integrand integrand) {
  const int n = *ndim;
  // No point exists below one dimension (the sign walk would never end for a negative one).
  if (n < 1 || integrand == nullptr) return not_a_number;
  if (has_nan(generator, n)) return not_a_number;
  order_generator(generator, n);
  if (class_points(generator, n) > evaluation_limit) return not_a_number;
  return symmetric_sum(*ndim, center, width, point, generator, integrand);
}

void basrul_(const int* ndim, const double* lower, const double* upper, const double* width,
             tavolimbra_integrand integrand, const double* weights, const int* rulelen,
             const double* generators, double* center, double* point, double* regerror,
             double* regvalue) {
  const int n = *ndim;
  if (n < 1 || n > copied_generator_dimension || integrand == nullptr) {
    *regerror = not_a_number;
    *regvalue = not_a_number;
    return;
  }
  double buffer[copied_generator_dimension];
  const double pieces = region_pieces(n, lower, upper, width);
  if (!(pieces * piece_points(n, generators, *rulelen, buffer) <= evaluation_limit)) {
    *regerror = not_a_number;
    *regvalue = not_a_number;
    return;
  }
  const CopiedClasses classes{generators, buffer};
  apply_rule(*ndim, lower, upper, width, integrand, weights, *rulelen, classes, center, point,
             *regerror, *regvalue);
}

void differ_(const int* ndim, const double* lower, const double* upper, const double* width,
             double* point, double* differences, tavolimbra_integrand integrand, int* divaxis,
             int* difcalls) {
  const int n = *ndim;
  if (n < 1 || integrand == nullptr) {
    *difcalls = 0;
    return;
  }
  std::int64_t calls = 0;
  if (n >= 2 && !(region_pieces(n, lower, upper, width) * (4.0 * n + 1.0) <= evaluation_limit)) {
    // Every difference unknown: none wins, and the axis is the default one.
    for (int i = 0; i < n; ++i) differences[i] = not_a_number;
    *divaxis = default_axis(*divaxis, n);
    *difcalls = 0;
    return;
  }
  choose_axis(*ndim, lower, upper, width, point, differences, integrand, *divaxis, calls);
  *difcalls = saturated_count(calls);
}

}  // extern "C"
