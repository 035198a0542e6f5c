// The exported multivariate t routines: by-reference wrappers over the internal preparation,
// integrand and driver, bound to the one process-wide t state (zero when the library loads).
#include "multivariate/preparation.hpp"
#include "multivariate/problem.hpp"
#include "multivariate/t_probability.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

// The t integrand pair, the driver's work array and its quantile caches; separate from the
// normal routines' state, so the two never disturb each other.
constinit tavolimbra::TState process_t_state;

}  // namespace

extern "C" {

void mvtlms_(const int* nu, const double* lower, const double* upper, const int* kind, double* plow,
             double* phigh) {
  // An infinite limit is never read.
  const double lower_value = *kind > 0 ? *lower : 0.0;
  const double upper_value = *kind == 0 || *kind > 1 ? *upper : 0.0;
  tavolimbra::t_limits(*nu, lower_value, upper_value, *kind, *plow, *phigh);
}

void mvtsrt_(const int* n, const int* nu, const double* lower, const double* upper,
             const double* corr, const int* kinds, double* work, int* ninf, double* tlower,
             double* tupper, int* tkinds, double* chol, double* plow, double* phigh) {
  tavolimbra::prepare_t(*n, *nu, lower, upper, corr, kinds, work, *ninf, tlower, tupper, tkinds,
                        chol, *plow, *phigh);
}

double mvtnit_(const int* n, const int* nu, const double* corr, const double* lower,
               const double* upper, const int* kinds, int* ninf, double* plow, double* phigh) {
  return tavolimbra::t_init(process_t_state.problem, *n, *nu, corr, lower, upper, kinds, *ninf,
                            *plow, *phigh);
}

double fncmvt_(const int* ndim, const double* point) {
  return tavolimbra::t_integrand(process_t_state.problem, process_t_state.caches, *ndim, point);
}

void sadmvt_(const int* n, const int* nu, const double* lower, const double* upper,
             const int* kinds, const double* corr, const int* maxcalls, const double* abstol,
             const double* reltol, double* errest, double* value, int* status) {
  tavolimbra::t_probability(process_t_state, *n, *nu, lower, upper, kinds, corr, *maxcalls, *abstol,
                            *reltol, *errest, *value, *status);
}

}  // extern "C"
