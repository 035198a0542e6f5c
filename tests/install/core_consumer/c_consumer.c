/* The C interface from an installed prefix: the trivariate negative orthant with
 * correlations 0.5, normal and t with 5 degrees of freedom, against the closed form
 * 1/8 + 3 asin(0.5) / (4 pi) = 1/4; and a refused argument with its message. */
#include <math.h>
#include <stdio.h>
#include <tavolimbra/probability.h>

int main(void) {
  const double lower[3] = {-INFINITY, -INFINITY, -INFINITY};
  const double upper[3] = {0, 0, 0};
  const double cov[9] = {1, .5, .5, .5, 1, .5, .5, .5, 1};
  const double exact = 0.125 + 3 * asin(0.5) / (4 * acos(-1.0));
  tvl_options opt = tvl_default_options();
  tvl_result res;
  int failures = 0;
  int rc;
  opt.abs_tol = 1e-6;

  rc = tvl_mvn(3, lower, upper, cov, NULL, &opt, &res);
  if (rc != 0) fprintf(stderr, "%s\n", tvl_last_error());
  printf("C normal: %.12f (closed form %.12f, estimate %.2g, status %d)\n", res.value, exact,
         res.error, res.status);
  failures += rc != TVL_OK || res.status != TVL_CONVERGED || !(fabs(res.value - exact) <= 1e-5);

  rc = tvl_mvt(3, 5.0, lower, upper, cov, NULL, &opt, &res);
  if (rc != 0) fprintf(stderr, "%s\n", tvl_last_error());
  printf("C t: %.12f (closed form %.12f, estimate %.2g, status %d)\n", res.value, exact, res.error,
         res.status);
  failures += rc != TVL_OK || res.status != TVL_CONVERGED || !(fabs(res.value - exact) <= 1e-5);

  rc = tvl_mvt(3, -1.0, lower, upper, cov, NULL, &opt, &res);
  printf("C refused (%d): %s\n", rc, tvl_last_error());
  failures += rc != TVL_INVALID_ARGUMENT;
  return failures == 0 ? 0 : 1;
}
