// The exported multivariate t routines: by-reference wrappers over the internal preparation,
// integrand and driver, bound to the calling thread's t state (zero when the thread first
// uses it): the t integrand pair, the driver's work array and its quantile caches, separate
// from the normal routines' state, so the two never disturb each other.
#include <limits>

#include "multivariate/preparation.hpp"
#include "multivariate/problem.hpp"
#include "multivariate/t_probability.hpp"
#include "multivariate/thread_state.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::thread_state;
using tavolimbra::TState;

constexpr double no_answer = std::numeric_limits<double>::quiet_NaN();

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
  TState* state = thread_state<TState>();
  if (!state) {
    // Without memory for the thread's state nothing is prepared: no answer.
    *ninf = 0;
    *plow = no_answer;
    *phigh = no_answer;
    return 0.0;
  }
  return tavolimbra::t_init(state->problem, *n, *nu, corr, lower, upper, kinds, *ninf, *plow,
                            *phigh);
}

double fncmvt_(const int* ndim, const double* point) {
  TState* state = thread_state<TState>();
  if (!state) return no_answer;
  return tavolimbra::t_integrand(state->problem, state->caches, *ndim, point);
}

void sadmvt_(const int* n, const int* nu, const double* lower, const double* upper,
             const int* kinds, const double* corr, const int* maxcalls, const double* abstol,
             const double* reltol, double* errest, double* value, int* status) {
  TState* state = thread_state<TState>();
  if (!state) {
    // Refused like an n out of range.
    *value = 0.0;
    *errest = 1.0;
    *status = 2;
    return;
  }
  tavolimbra::t_probability(*state, *n, *nu, lower, upper, kinds, corr, *maxcalls, *abstol, *reltol,
                            *errest, *value, *status);
}

}  // extern "C"
