// The exported multivariate normal routines: by-reference wrappers over the preparation,
// the integrand pair and the driver, bound to the calling thread's normal state (prepared
// problem and driver work array), which is zero when the thread first uses it.
#include <limits>

#include "multivariate/normal_probability.hpp"
#include "multivariate/preparation.hpp"
#include "multivariate/thread_state.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::NormalState;
using tavolimbra::thread_state;

constexpr double no_answer = std::numeric_limits<double>::quiet_NaN();

}  // namespace

extern "C" {

void limits_(const double* lower, const double* upper, const int* kind, double* plow,
             double* phigh) {
  // An infinite limit is never read.
  const double lower_value = *kind > 0 ? *lower : 0.0;
  const double upper_value = *kind == 0 || *kind > 1 ? *upper : 0.0;
  tavolimbra::normal_limits(lower_value, upper_value, *kind, *plow, *phigh);
}

void rcswap_(const int* i, const int* j, double* tlower, double* tupper, int* tkinds, const int* n,
             double* chol) {
  // Positions outside 1 <= i <= j <= n would address elements beyond the arrays: no exchange.
  if (*i < 1 || *i > *j || *j > *n) return;
  tavolimbra::swap_variables(*i, *j, tlower, tupper, tkinds, *n, chol);
}

void ncvsrt_(const int* n, const double* lower, const double* upper, const double* corr,
             const int* kinds, double* work, int* ninf, double* tlower, double* tupper, int* tkinds,
             double* chol, double* plow, double* phigh) {
  tavolimbra::prepare_normal(*n, lower, upper, corr, kinds, work, *ninf, tlower, tupper, tkinds,
                             chol, *plow, *phigh);
}

double mvnnit_(const int* n, const double* corr, const double* lower, const double* upper,
               const int* kinds, int* ninf, double* plow, double* phigh) {
  NormalState* state = thread_state<NormalState>();
  if (!state) {
    // Without memory for the thread's state nothing is prepared: no answer, as for an n the
    // state cannot hold.
    *ninf = 0;
    *plow = no_answer;
    *phigh = no_answer;
    return 0.0;
  }
  return tavolimbra::normal_init(state->problem, *n, corr, lower, upper, kinds, *ninf, *plow,
                                 *phigh);
}

double mvnfnc_(const int* ndim, const double* point) {
  NormalState* state = thread_state<NormalState>();
  if (!state) return no_answer;
  return tavolimbra::normal_integrand(state->problem, *ndim, point);
}

void sadmvn_(const int* n, const double* lower, const double* upper, const int* kinds,
             const double* corr, const int* maxcalls, const double* abstol, const double* reltol,
             double* errest, double* value, int* status) {
  NormalState* state = thread_state<NormalState>();
  if (!state) {
    // Refused like an n out of range.
    *value = 0.0;
    *errest = 1.0;
    *status = 2;
    return;
  }
  tavolimbra::normal_probability(*state, *n, lower, upper, kinds, corr, *maxcalls, *abstol, *reltol,
                                 *errest, *value, *status);
}

}  // extern "C"
