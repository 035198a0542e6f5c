/* The C interface from C99: this file is compiled with -std=c99 -pedantic-errors, and its
 * functions are called by the C API tests. */
#include <math.h>
#include <stddef.h>

#include "tavolimbra/probability.h"

/* The trivariate orthant of the interface's example, with correlations 0.5. */
int c99_orthant(double* value, int* method) {
  const double lower[3] = {-INFINITY, -INFINITY, -INFINITY};
  const double upper[3] = {0, 0, 0};
  const double cov[9] = {1, .5, .5, .5, 1, .5, .5, .5, 1};
  tvl_options opt = tvl_default_options();
  tvl_result res;
  int rc;
  opt.abs_tol = 1e-8;
  rc = tvl_mvn(3, lower, upper, cov, NULL, &opt, &res);
  if (rc != TVL_OK) return rc;
  *value = res.value;
  *method = res.method;
  return rc;
}

static int stop_now(void* data) {
  int* calls = (int*)data;
  ++*calls;
  return 1;
}

/* An interrupt callback that says stop at once; returns the code and counts the calls. */
int c99_interrupted(int* calls) {
  const double lower[3] = {-1, -1, -1};
  const double upper[3] = {1, 1, 1};
  tvl_options opt = tvl_default_options();
  tvl_result res;
  opt.interrupt = stop_now;
  opt.interrupt_data = calls;
  return tvl_mvt(3, 4.0, lower, upper, NULL, NULL, &opt, &res);
}
