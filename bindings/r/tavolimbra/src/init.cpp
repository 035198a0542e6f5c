// Registers the package's native entry points with R (.Call only, no dynamic lookup).
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

extern "C" {
SEXP tvr_univariate(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tvr_bivariate(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tvr_rectangles(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                    SEXP);
SEXP tvr_factor(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tvr_defaults();
}

namespace {

// R's registration table holds every routine as DL_FUNC; the cast through void (*)(void),
// the type that matches any function, keeps -Wcast-function-type quiet.
template <class F>
DL_FUNC routine(F f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(f));
}

const R_CallMethodDef call_methods[] = {
    {"tvr_univariate", routine(tvr_univariate), 7},  {"tvr_bivariate", routine(tvr_bivariate), 5},
    {"tvr_rectangles", routine(tvr_rectangles), 15}, {"tvr_factor", routine(tvr_factor), 12},
    {"tvr_defaults", routine(tvr_defaults), 0},      {nullptr, nullptr, 0}};

}  // namespace

extern "C" void attribute_visible R_init_tavolimbra(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
