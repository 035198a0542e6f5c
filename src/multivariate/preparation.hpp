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
void swap_variables(int i, int j, double* tlower, double* tupper, int* tkinds, int n, double* chol);

// Steps shared by the normal and the t preparation (positions 1-based):
// copy into working form (an infinite end holds 0, the triangle gets a unit diagonal),
// counting in ninf the variables with a negative kind;
void copy_to_working_form(int n, const double* lower, const double* upper, const double* corr,
                          const int* kinds, int& ninf, double* tlower, double* tupper, int* tkinds,
                          double* chol);
// move those ninf variables to the end;
void move_unbounded_last(int n, int ninf, double* tlower, double* tupper, int* tkinds,
                         double* chol);
// set the pivot of row i and the factor entries below it in rows i + 1 to m (0 below a
// pivot that is not positive).
void eliminate_column(int i, int m, double pivot, double* chol);

// Most variables a sorting call takes: its work grows as n^3 (at 1000 about 0.5 s for the
// normal sort, 2.5 s for the t sort with its t distribution values), and its packed
// triangle index n(n + 1)/2 stays far inside 32 bits. Above it ncvsrt_ and mvtsrt_
// prepare nothing (ninf = 0, plow = phigh = NaN) and read no array.
inline constexpr int max_sorted_variables = 1000;

// ncvsrt_.
void prepare_normal(int n, const double* lower, const double* upper, const double* corr,
                    const int* kinds, double* work, int& ninf, double* tlower, double* tupper,
                    int* tkinds, double* chol, double& plow, double& phigh);

// mvtsrt_.
void prepare_t(int n, int nu, const double* lower, const double* upper, const double* corr,
               const int* kinds, double* work, int& ninf, double* tlower, double* tupper,
               int* tkinds, double* chol, double& plow, double& phigh);

}  // namespace tavolimbra
