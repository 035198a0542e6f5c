// The multivariate Student t integrand (initialisation and evaluation entries) and driver.
#pragma once

#include "multivariate/problem.hpp"

namespace tavolimbra {

// mvtnit_ on an explicit problem; result always 0.
double t_init(TProblem& problem, int n, int nu, const double* corr, const double* lower,
              const double* upper, const int* kinds, int& ninf, double& plow, double& phigh);

// fncmvt_ on an explicit problem, with the quantile cache it may update.
double t_integrand(const TProblem& problem, StudentDensityCache& cache, int ndim,
                   const double* point);

// The same value, with a cache for each variable (what the drivers use).
double t_integrand(const TProblem& problem, TQuantileCaches& caches, int ndim, const double* point);

// sadmvt_ on an explicit state.
void t_probability(TState& state, int n, int nu, const double* lower, const double* upper,
                   const int* kinds, const double* corr, int maxcalls, double abstol, double reltol,
                   double& errest, double& value, int& status);

}  // namespace tavolimbra
