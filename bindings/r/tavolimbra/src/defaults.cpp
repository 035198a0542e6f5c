// The core's default options for R: tv_defaults() reads them here so that the package's
// signatures never write a tolerance or a budget of their own.
#include "glue.hpp"

extern "C" SEXP tvr_defaults() {
  const tavolimbra::Options options;
  const char* names[] = {"abstol", "reltol", "maxevals", "max_threads", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal(options.abs_tol));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(options.rel_tol));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(static_cast<double>(options.max_evaluations)));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(static_cast<int>(tavolimbra::max_threads)));
  UNPROTECT(1);
  return out;
}
