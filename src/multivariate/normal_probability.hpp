// The multivariate normal integrand (initialisation and evaluation entries) and driver.
#pragma once

#include "multivariate/problem.hpp"

namespace tavolimbra {

// mvnnit_ on an explicit problem; result always 0.
double normal_init(NormalProblem& problem, int n, const double* corr, const double* lower,
                   const double* upper, const int* kinds, int& ninf, double& plow,
                   double& phigh);

// mvnfnc_ on an explicit problem.
double normal_integrand(const NormalProblem& problem, int ndim, const double* point);

// sadmvn_ on an explicit state.
void normal_probability(NormalState& state, int n, const double* lower, const double* upper,
                        const int* kinds, const double* corr, int maxcalls, double abstol,
                        double reltol, double& errest, double& value, int& status);

}  // namespace tavolimbra
