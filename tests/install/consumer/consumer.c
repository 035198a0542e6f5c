/* A program that uses the installed library: the normal distribution function at 0 and the
 * negative orthant of three normal variables with correlations 0.5, which is exactly 1/4
 * (1/8 + 3 asin(0.5) / (4 pi)). */
#include <stdio.h>
#include <tavolimbra/tavolimbra.h>

int main(void) {
  const double zero = 0.0;
  const double half = phi_(&zero);

  const int n = 3;
  const double lower[3] = {0.0, 0.0, 0.0};
  const double upper[3] = {0.0, 0.0, 0.0};
  const int kinds[3] = {TAVOLIMBRA_KIND_UPPER_ONLY, TAVOLIMBRA_KIND_UPPER_ONLY,
                        TAVOLIMBRA_KIND_UPPER_ONLY};
  const double corr[3] = {0.5, 0.5, 0.5};
  const int maxcalls = 20000;
  const double abstol = 1e-6;
  const double reltol = 0.0;
  double errest = -1.0;
  double value = -1.0;
  int status = -1;
  sadmvn_(&n, lower, upper, kinds, corr, &maxcalls, &abstol, &reltol, &errest, &value, &status);

  const double error = value > 0.25 ? value - 0.25 : 0.25 - value;
  printf("phi_(0) = %.17g, orthant = %.17g (error %.2g, estimate %.2g, status %d)\n", half, value,
         error, errest, status);
  if (half != 0.5 || status != TAVOLIMBRA_STATUS_OK || !(error <= 1e-6)) {
    fprintf(stderr, "consumer: unexpected results\n");
    return 1;
  }
  return 0;
}
