/* Registers the library's routines with R. The rectangle drivers are called through .C,
 * which passes every argument by reference as the library expects; the functions with a
 * real result are called from the .Call loops below, once per element, each argument by
 * reference. The R code checks and prepares every argument; these loops check again that
 * the vectors have the types and lengths they read, so a wrong call is an R error. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "tavolimbra/tavolimbra.h"

static void need_real(SEXP x, R_xlen_t length, const char* what) {
  if (TYPEOF(x) != REALSXP || XLENGTH(x) != length)
    error("internal: %s must be a double vector of length %lld", what, (long long)length);
}

static void need_integer(SEXP x, R_xlen_t length, const char* what) {
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != length)
    error("internal: %s must be an integer vector of length %lld", what, (long long)length);
}

/* f(&x[i]) for every i. */
static SEXP each_real(SEXP x, double (*f)(const double*)) {
  if (TYPEOF(x) != REALSXP) error("internal: x must be a double vector");
  R_xlen_t n = XLENGTH(x);
  SEXP out = PROTECT(allocVector(REALSXP, n));
  const double* in = REAL(x);
  double* res = REAL(out);
  for (R_xlen_t i = 0; i < n; ++i) res[i] = f(&in[i]);
  UNPROTECT(1);
  return out;
}

/* f(&nu[i], &x[i]) for every i. */
static SEXP each_nu_real(SEXP nu, SEXP x, double (*f)(const int*, const double*)) {
  if (TYPEOF(x) != REALSXP) error("internal: x must be a double vector");
  R_xlen_t n = XLENGTH(x);
  need_integer(nu, n, "nu");
  SEXP out = PROTECT(allocVector(REALSXP, n));
  const double* in = REAL(x);
  const int* dof = INTEGER(nu);
  double* res = REAL(out);
  for (R_xlen_t i = 0; i < n; ++i) res[i] = f(&dof[i], &in[i]);
  UNPROTECT(1);
  return out;
}

static SEXP normal_cdf(SEXP x) { return each_real(x, mvphi_); }
static SEXP normal_quantile(SEXP p) { return each_real(p, phinv_); }
static SEXP t_cdf(SEXP nu, SEXP x) { return each_nu_real(nu, x, mvstdt_); }
static SEXP t_quantile(SEXP nu, SEXP p) { return each_nu_real(nu, p, stdinv_); }

/* Row i of a bivariate problem is lower[2i, 2i+1], upper[2i, 2i+1], kinds[2i, 2i+1] and
 * rho[i]; nu (t only) has one entry per row. */
static SEXP bivariate(SEXP nu, SEXP lower, SEXP upper, SEXP kinds, SEXP rho) {
  if (TYPEOF(rho) != REALSXP) error("internal: rho must be a double vector");
  R_xlen_t rows = XLENGTH(rho);
  need_real(lower, 2 * rows, "lower");
  need_real(upper, 2 * rows, "upper");
  need_integer(kinds, 2 * rows, "kinds");
  if (nu != R_NilValue) need_integer(nu, rows, "nu");
  SEXP out = PROTECT(allocVector(REALSXP, rows));
  double* res = REAL(out);
  for (R_xlen_t i = 0; i < rows; ++i) {
    const double* lo = REAL(lower) + 2 * i;
    const double* hi = REAL(upper) + 2 * i;
    const int* k = INTEGER(kinds) + 2 * i;
    const double* r = REAL(rho) + i;
    res[i] = nu == R_NilValue ? mvbvn_(lo, hi, k, r) : mvbvt_(INTEGER(nu) + i, lo, hi, k, r);
  }
  UNPROTECT(1);
  return out;
}

static SEXP bivariate_normal(SEXP lower, SEXP upper, SEXP kinds, SEXP rho) {
  return bivariate(R_NilValue, lower, upper, kinds, rho);
}

static SEXP bivariate_t(SEXP nu, SEXP lower, SEXP upper, SEXP kinds, SEXP rho) {
  return bivariate(nu, lower, upper, kinds, rho);
}

/* The batch of rectangle probabilities on a pool of threads (batch.cpp). */
SEXP rectangle_batch(SEXP family, SEXP n, SEXP nu, SEXP lower, SEXP upper, SEXP kinds, SEXP corr,
                     SEXP maxcalls, SEXP abstol, SEXP reltol, SEXP threads);

/* R's registration tables hold every routine as DL_FUNC; the cast through void (*)(void),
 * the type that matches any function, keeps -Wcast-function-type quiet. */
#define ROUTINE(f) ((DL_FUNC)(void (*)(void))(f))

static R_NativePrimitiveArgType sadmvn_types[] = {
    INTSXP, REALSXP, REALSXP, INTSXP, REALSXP, INTSXP, REALSXP, REALSXP, REALSXP, REALSXP, INTSXP};
static R_NativePrimitiveArgType sadmvt_types[] = {INTSXP,  INTSXP,  REALSXP, REALSXP,
                                                  INTSXP,  REALSXP, INTSXP,  REALSXP,
                                                  REALSXP, REALSXP, REALSXP, INTSXP};

static const R_CMethodDef c_methods[] = {{"sadmvn_", ROUTINE(sadmvn_), 11, sadmvn_types},
                                         {"sadmvt_", ROUTINE(sadmvt_), 12, sadmvt_types},
                                         {NULL, NULL, 0, NULL}};

static const R_CallMethodDef call_methods[] = {{"normal_cdf", ROUTINE(normal_cdf), 1},
                                               {"normal_quantile", ROUTINE(normal_quantile), 1},
                                               {"t_cdf", ROUTINE(t_cdf), 2},
                                               {"t_quantile", ROUTINE(t_quantile), 2},
                                               {"bivariate_normal", ROUTINE(bivariate_normal), 4},
                                               {"bivariate_t", ROUTINE(bivariate_t), 5},
                                               {"rectangle_batch", ROUTINE(rectangle_batch), 11},
                                               {NULL, NULL, 0}};

void attribute_visible R_init_tavolimbra(DllInfo* dll) {
  R_registerRoutines(dll, c_methods, call_methods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
