// The multivariate normal integrand (initialisation and evaluation entries) and driver.
#pragma once

#include "multivariate/driver.hpp"
#include "multivariate/problem.hpp"

namespace tavolimbra {

// mvnnit_ on an explicit problem; result always 0.
double normal_init(NormalProblem& problem, int n, const double* corr, const double* lower,
                   const double* upper, const int* kinds, int& ninf, double& plow, double& phigh);

// The product of conditional normal probabilities at `point` on a prepared problem: the
// normal integrand, and the t integrand below one degree of freedom. ndim below the
// problem's capacity.
double normal_conditional_product(const NormalProblem& problem, int ndim, const double* point);
double normal_conditional_product(const TProblem& problem, int ndim, const double* point);

// mvnfnc_ on an explicit problem.
double normal_integrand(const NormalProblem& problem, int ndim, const double* point);

// sadmvn_ on an explicit state, with `wrap(integrand)` in place of the problem's integrand:
// the benchmarks and tests decorate it (counting, observing, replaying) through this one
// composition of preparation and driver instead of copies of it. `interrupt` is run_driver's
// interruption hook (none by default).
template <class Wrap, class Interrupt = NoInterruption>
void normal_probability_wrapped(NormalState& state, int n, const double* lower, const double* upper,
                                const int* kinds, const double* corr, int maxcalls, double abstol,
                                double reltol, double& errest, double& value, int& status,
                                Wrap&& wrap, Interrupt&& interrupt = {}) {
  NormalProblem& problem = state.problem;
  run_driver(
      state.work, n, maxcalls, abstol, reltol, errest, value, status,
      [&](int& ninf, double& plow, double& phigh) {
        if (undefined_input(n, lower, upper, kinds, corr)) return 2.0;
        const double start = normal_init(problem, n, corr, lower, upper, kinds, ninf, plow, phigh);
        // An empty rectangle is answered 0 without integrating; the state still holds its
        // prepared problem, as after any call, whose integrand is 0 everywhere.
        if (empty_rectangle(n, lower, upper, kinds)) return static_cast<double>(init_empty);
        return start;
      },
      wrap([&problem](const int* ndim, const double* point) {
        return normal_integrand(problem, *ndim, point);
      }),
      interrupt);
}

// sadmvn_ on an explicit state.
void normal_probability(NormalState& state, int n, const double* lower, const double* upper,
                        const int* kinds, const double* corr, int maxcalls, double abstol,
                        double reltol, double& errest, double& value, int& status);

}  // namespace tavolimbra
