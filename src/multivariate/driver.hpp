// The pass logic shared by the normal and the t driver: a probe for the rule size, a fresh
// pass of ten rule applications, then continuation passes with budgets growing by half,
// combining the passes' error estimates, until the tolerance or the budget is reached.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <type_traits>

#include "cubature/adapt.hpp"
#include "multivariate/problem.hpp"

namespace tavolimbra {

// The single-precision value of 2e-16: the error reported for a probability answered
// without integration.
inline constexpr double direct_answer_error = static_cast<double>(2e-16f);

// max(abstol, reltol*|value|), taking abstol when reltol*|value| is NaN (a NaN value, or an
// infinite reltol at value 0); the drivers refuse NaN tolerances before they get here.
inline double driver_tolerance(double abstol, double reltol, double value) {
  const double relative = reltol * std::fabs(value);
  if (std::isnan(relative)) return abstol;
  return abstol > relative ? abstol : relative;
}

inline int saturate_to_int(std::int64_t x) {
  if (x > INT32_MAX) return INT32_MAX;
  if (x < INT32_MIN) return INT32_MIN;
  return static_cast<int>(x);
}

// Budget of the next continuation pass: half as much again as the last one (truncating),
// capped by what is left of maxcalls, but never below two rule applications, even when that
// exceeds what is left. 64-bit arithmetic: 3 * passlimit cannot wrap.
inline int continuation_limit(int passlimit, int maxcalls, std::int64_t totcalls, int rulecalls) {
  const std::int64_t grown = 3 * static_cast<std::int64_t>(passlimit) / 2;
  const std::int64_t left = static_cast<std::int64_t>(maxcalls) - totcalls;
  std::int64_t limit = grown < left ? grown : left;
  if (limit < 2 * static_cast<std::int64_t>(rulecalls))
    limit = 2 * static_cast<std::int64_t>(rulecalls);
  return saturate_to_int(limit);
}

// Clears what the engine writes into a driver's work array for an integral of ndim
// dimensions: the first nregions entries of each region slice (nregions being the saved
// count, the last real), the rule tables, the working box with its scratch, and the saved
// count itself. Every other real is never written, so an array that was all zero before the
// engine ran is all zero again, at a cost that grows with the regions used instead of with
// the 8000 reals of the array.
inline void clear_engine_writes(double* work, int ndim) {
  const int rulelen = rule_length(ndim);
  const int maxregions = cubature::region_capacity(ndim, rulelen, driver_worklen);
  const cubature::StoreLayout at(ndim, rulelen, maxregions);
  const double saved = work[driver_worklen - 1];
  const std::ptrdiff_t used = saved >= 0.0 && saved <= static_cast<double>(maxregions)
                                  ? static_cast<std::ptrdiff_t>(saved)
                                  : maxregions;
  auto clear = [work](std::ptrdiff_t from, std::ptrdiff_t count) {
    for (std::ptrdiff_t i = from; i < from + count; ++i) work[i] = 0.0;
  };
  const std::ptrdiff_t n = ndim;
  clear(at.regerrors, used);
  clear(at.regvalues, used);
  clear(at.heap, used);
  clear(at.reglowers, n * used);
  clear(at.reguppers, n * used);
  clear(at.regmeshes, n * used);
  clear(at.weights, at.scratch + 2 * n - at.weights);
  work[driver_worklen - 1] = 0.0;
}

// True when the probability is undefined: a NaN in a limit that its kind makes finite, or
// in the correlation of two variables that both have a finite limit. (Correlations with a
// variable unbounded on both sides never enter the result.) Arrays are 0-based, kinds as
// everywhere: negative = unbounded, 0 = upper only, 1 = lower only, others two-sided.
inline bool undefined_input(int n, const double* lower, const double* upper, const int* kinds,
                            const double* corr) {
  for (int i = 0; i < n; ++i) {
    const int kind = kinds[i];
    if (kind < 0) continue;
    if (kind != 0 && std::isnan(lower[i])) return true;
    if (kind != 1 && std::isnan(upper[i])) return true;
    const double* row = corr + i * (i - 1) / 2;  // correlations of variable i + 1 with 1..i
    for (int j = 0; j < i; ++j)
      if (kinds[j] >= 0 && std::isnan(row[j])) return true;
  }
  return false;
}

// True when some variable's interval is reversed: a two-sided variable (kind 2 or above,
// both limits given) with lower > upper, or, with `or_a_point`, lower >= upper (an interval
// of measure zero). The rectangle then has probability exactly 0. A NaN limit makes no
// interval empty.
inline bool empty_rectangle(int n, const double* lower, const double* upper, const int* kinds,
                            bool or_a_point = true) {
  for (int i = 0; i < n; ++i) {
    if (kinds[i] < 2) continue;
    if (lower[i] > upper[i] || (or_a_point && lower[i] == upper[i])) return true;
  }
  return false;
}

// The integrand initialisations' answer to a reversed interval (equal limits are prepared as
// any interval: the variable goes first with plow = phigh, which makes the integrand 0 at
// every point): one variable of probability 0 stands for the whole problem, which the
// integrand then answers with 0 at every point. True when the problem was answered so.
template <class Prepared>
bool prepare_if_empty(Prepared& problem, int n, const double* lower, const double* upper,
                      const int* kinds, int& ninf, double& plow, double& phigh) {
  problem.empty = empty_rectangle(n, lower, upper, kinds, false);
  if (!problem.empty) return false;
  ninf = n - 1;
  plow = 0.0;
  phigh = 0.0;
  problem.plow = plow;
  problem.phigh = phigh;
  return true;
}

// What a driver's `init` returns besides the status to start from (0) and a refusal (2): an
// empty rectangle, answered 0 without integrating.
inline constexpr int init_empty = -1;

// The default interruption hook of run_driver: never stops a call, and costs nothing (the
// driver compiles the checks away).
struct NoInterruption {
  void operator()() const noexcept {}
};

// Evaluations between two calls of an interruption hook inside one pass: a late pass can
// take as many evaluations as the whole budget so far, which at the dearest integrands
// (twenty t variables) is seconds; 4096 evaluations are a few milliseconds there and a
// negligible share of the work for the cheapest ones.
inline constexpr long interruption_interval = 4096;

// Runs one driver call. `init(ninf, plow, phigh)` prepares the problem (its result is the
// status the driver starts from); `integrand` is the engine's integrand for it.
//
// `interrupt()` is called before every continuation pass and every interruption_interval
// evaluations within a pass; it stops the call by throwing, and the exception reaches the
// caller. The work array is then cleared whole, so the next call on the state starts as
// every call does and gives its usual bits. The hook never changes a result: the default
// NoInterruption is compiled away, and any other hook only observes.
//
// Departures that keep every call finite and defined:
//  - a NaN abstol or reltol is refused like an n out of range (value 0, errest 1, status 2),
//    instead of a comparison that never holds ending the call after its first pass with
//    status 0;
//  - an init result of 2 (the normal and t drivers return it for undefined_input) refuses
//    the call like an n out of range, instead of reporting a NaN or a meaningless value
//    with status 0;
//  - an init result of init_empty (an empty_rectangle) answers value 0, errest 0, status 0
//    without integrating, instead of a signed sum that can leave [0, 1];
//  - maxcalls below one rule application of the reduced dimension: refused like an n out
//    of range (value 0, errest 1, status 2) instead of reading an unwritten estimate;
//  - the budget growth and the running count use 64-bit arithmetic, so budgets near
//    2^31 - 1 neither wrap nor stop early;
//  - a continuation pass that makes no evaluation although its limit was already all that
//    is left of maxcalls (possible only in one dimension, when a full store's next
//    refinement costs more than that) would be repeated unchanged without end: it ends the
//    call with the engine's status (1) and the combined estimate of that pass.
template <class Init, class Integrand, class Interrupt = NoInterruption>
void run_driver(double* work, int n, int maxcalls, double abstol, double reltol, double& errest,
                double& value, int& status, Init&& init, Integrand&& integrand,
                Interrupt&& interrupt = {}) {
  constexpr bool interruptible = !std::is_same_v<std::remove_cvref_t<Interrupt>, NoInterruption>;
  // The work array is all zero here, as every call finds it: zero when its state is
  // created, and left zero by every call, which clears what its engine wrote on the way
  // out. Clearing only that costs a few reals for a small problem instead of 8000.
  if (n < 1 || n > max_driver_dimension || std::isnan(abstol) || std::isnan(reltol)) {
    value = 0.0;
    errest = 1.0;
    status = 2;
    return;
  }
  int ninf = 0;
  double plow = 0.0;
  double phigh = 0.0;
  status = static_cast<int>(init(ninf, plow, phigh));
  if (status == 2) {
    // The preparation found no probability to compute (see undefined_input).
    value = 0.0;
    errest = 1.0;
    return;
  }
  if (status == init_empty) {
    value = 0.0;
    errest = 0.0;
    status = 0;
    return;
  }
  const int m = n - ninf;
  if (m == 0) {
    errest = 0.0;
    value = 1.0;
    return;
  }
  if (m == 1) {
    errest = direct_answer_error;
    value = phigh - plow;
    return;
  }
  const int ndim = m - 1;
  const int worklen = driver_worklen;
  // On a normal return only what the engine wrote is cleared; when an interruption unwinds
  // the call in the middle of a pass, the saved region count may not cover what the pass
  // wrote, so the whole array is cleared.
  struct ClearOnReturn {
    double* work;
    int ndim;
    int exceptions = std::uncaught_exceptions();
    ~ClearOnReturn() {
      if (std::uncaught_exceptions() > exceptions) {
        for (int i = 0; i < driver_worklen; ++i) work[i] = 0.0;
      } else {
        clear_engine_writes(work, ndim);
      }
    }
  } clear_on_return{work, ndim};

  long countdown = interruption_interval;
  auto checked = [&](const int* dimension, const double* point) {
    if constexpr (interruptible) {
      if (--countdown == 0) {
        countdown = interruption_interval;
        interrupt();
      }
    }
    return integrand(dimension, point);
  };
  auto between_passes = [&] {
    if constexpr (interruptible) interrupt();
  };

  int mincalls = 1;
  int passlimit = 0;
  adapt(ndim, mincalls, passlimit, checked, abstol, reltol, worklen, work, errest, value, status);
  const int rulecalls = mincalls;
  if (maxcalls < rulecalls) {
    value = 0.0;
    errest = 1.0;
    status = 2;
    return;
  }

  mincalls = 0;
  passlimit = 10 * rulecalls < maxcalls ? 10 * rulecalls : maxcalls;
  adapt(ndim, mincalls, passlimit, checked, abstol, reltol, worklen, work, errest, value, status);
  std::int64_t totcalls = mincalls;
  double previous = value;
  if (!(errest > driver_tolerance(abstol, reltol, value))) return;

  for (;;) {
    between_passes();
    mincalls = -1;
    const std::int64_t left = static_cast<std::int64_t>(maxcalls) - totcalls;
    passlimit = continuation_limit(passlimit, maxcalls, totcalls, rulecalls);
    adapt(ndim, mincalls, passlimit, checked, abstol, reltol, worklen, work, errest, value, status);
    totcalls += mincalls;
    const double e = errest;
    errest = std::fabs(value - previous) +
             std::sqrt(static_cast<double>(rulecalls) * (e * e) / static_cast<double>(totcalls));
    if (!(errest > driver_tolerance(abstol, reltol, value))) {
      status = 0;
      return;
    }
    if (static_cast<std::int64_t>(maxcalls) - totcalls <= 2 * static_cast<std::int64_t>(rulecalls))
      return;
    if (mincalls == 0 && passlimit == left) return;
    previous = value;
  }
}

}  // namespace tavolimbra
