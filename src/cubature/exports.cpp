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
  if (integrand == nullptr || !sizes_fit ||
      (*mincalls < 0 && !store_is_valid(n, *rulecalls, *nregions, *maxregions, heap, reglowers,
                                        reguppers, regmeshes))) {
    *mincalls = refused_rule_calls(n);
    *status = 2;
    return;
  }
  adaptive_loop(*ndim, *mincalls, *maxcalls, integrand, *abstol, *reltol, *errest, *value,
                *nregions, *maxregions, *rulecalls, *rulelen, regerrors, regvalues, heap, reglowers,
                reguppers, regmeshes, weights, generators, lower, upper, width, mesh, work,
                *status);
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
  const CopiedClasses classes{generators, buffer};
  apply_rule(*ndim, lower, upper, width, integrand, weights, *rulelen, classes, center, point,
             *regerror, *regvalue);
}

void differ_(const int* ndim, const double* lower, const double* upper, const double* width,
             double* point, double* differences, tavolimbra_integrand integrand, int* divaxis,
             int* difcalls) {
  if (*ndim < 1 || integrand == nullptr) {
    *difcalls = 0;
    return;
  }
  std::int64_t calls = 0;
  choose_axis(*ndim, lower, upper, width, point, differences, integrand, *divaxis, calls);
  *difcalls = saturated_count(calls);
}

}  // extern "C"
