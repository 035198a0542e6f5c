// The multivariate Student t integrand (initialisation and evaluation entries) and driver.
#pragma once

#include "multivariate/driver.hpp"
#include "multivariate/normal_probability.hpp"
#include "multivariate/problem.hpp"

namespace tavolimbra {

// mvtnit_ on an explicit problem; result always 0.
double t_init(TProblem& problem, int n, int nu, const double* corr, const double* lower,
              const double* upper, const int* kinds, int& ninf, double& plow, double& phigh);

// fncmvt_ on an explicit problem, with a quantile cache for each variable that it may update
// (a cache never changes a value).
double t_integrand(const TProblem& problem, TQuantileCaches& caches, int ndim, const double* point);

// sadmvt_ on an explicit state, with `wrap(integrand)` in place of the problem's integrand
// (as normal_probability_wrapped; below one degree of freedom it wraps the normal one), and
// run_driver's interruption hook `interrupt` (none by default).
template <class Wrap, class Interrupt = NoInterruption>
void t_probability_wrapped(TState& state, int n, int nu, const double* lower, const double* upper,
                           const int* kinds, const double* corr, int maxcalls, double abstol,
                           double reltol, double& errest, double& value, int& status, Wrap&& wrap,
                           Interrupt&& interrupt = {}) {
  if (nu > max_t_degrees_of_freedom) {
    // The later variables' degrees of freedom nu + i would leave the integers: refused.
    value = 0.0;
    errest = 1.0;
    status = 2;
    return;
  }
  if (nu < 1) {
    // Below one degree of freedom: the multivariate normal probability, on the t state's own
    // normal state so that the normal routines' storage is not disturbed.
    normal_probability_wrapped(state.normal, n, lower, upper, kinds, corr, maxcalls, abstol, reltol,
                               errest, value, status, wrap, interrupt);
    return;
  }
  run_driver(
      state.work, n, maxcalls, abstol, reltol, errest, value, status,
      [&](int& ninf, double& plow, double& phigh) {
        if (undefined_input(n, lower, upper, kinds, corr)) return 2.0;
        const double start =
            t_init(state.problem, n, nu, corr, lower, upper, kinds, ninf, plow, phigh);
        if (empty_rectangle(n, lower, upper, kinds)) return static_cast<double>(init_empty);
        return start;
      },
      wrap([&state](const int* ndim, const double* point) {
        return t_integrand(state.problem, state.caches, *ndim, point);
      }),
      interrupt);
}

// sadmvt_ on an explicit state.
void t_probability(TState& state, int n, int nu, const double* lower, const double* upper,
                   const int* kinds, const double* corr, int maxcalls, double abstol, double reltol,
                   double& errest, double& value, int& status);

}  // namespace tavolimbra
