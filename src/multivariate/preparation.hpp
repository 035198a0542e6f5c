// Problem preparation for the multivariate normal and t integrands: limit probabilities,
// the exchange of two working variables, and the greedy reordering with the scaled
// Cholesky factor. Arrays are 0-based here; the positions the algorithms name are 1-based.
#pragma once

namespace tavolimbra {

// limits_: standard normal probabilities (plow, phigh) at the ends of one variable.
void normal_limits(double lower, double upper, int kind, double& plow, double& phigh);

// mvtlms_: the same with the Student t distribution function with nu degrees of freedom.
void t_limits(int nu, double lower, double upper, int kind, double& plow, double& phigh);

// rcswap_: exchange working variables i and j (1-based, i <= j <= n).
void swap_variables(int i, int j, double* tlower, double* tupper, int* tkinds, int n,
                    double* chol);

// ncvsrt_.
void prepare_normal(int n, const double* lower, const double* upper, const double* corr,
                    const int* kinds, double* work, int& ninf, double* tlower, double* tupper,
                    int* tkinds, double* chol, double& plow, double& phigh);

// mvtsrt_.
void prepare_t(int n, int nu, const double* lower, const double* upper, const double* corr,
               const int* kinds, double* work, int& ninf, double* tlower, double* tupper,
               int* tkinds, double* chol, double& plow, double& phigh);

}  // namespace tavolimbra
