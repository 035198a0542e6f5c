// Many rectangle probabilities in one native call, shared among a pool of threads by the
// library's reentrant interface (each thread with its own state, no R call off the main
// thread). The R code checks and standardises every problem; this entry checks again that
// the vectors have the types and lengths it reads, so a wrong call is an R error.
#include <cstddef>
#include <cstring>
#include <exception>
#include <vector>

#include "multivariate/context.hpp"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

namespace {

// Problem i has n[i] variables; its limits and kinds follow those of problem i - 1 in lower,
// upper and kinds, its packed correlations those of problem i - 1 in corr. family[i] is 1
// for t (with nu[i] degrees of freedom) and 0 for the normal.
struct Batch {
  const int* family;
  const int* n;
  const int* nu;
  const double* lower;
  const double* upper;
  const int* kinds;
  const double* corr;
  const int* maxcalls;
  const double* abstol;
  const double* reltol;
  std::size_t count;
};

// Runs the batch into value, errest and status; returns false with the message in `message`
// when the library throws (no C++ object outlives this function, so the caller may then
// raise an R error).
bool run(const Batch& b, unsigned threads, double* value, double* errest, int* status,
         char (&message)[256]) {
  try {
    static const double no_correlation = 0.0;  // read for no problem: n = 1 has none
    std::vector<tavolimbra::RectangleProblem> problems(b.count);
    std::size_t at = 0;
    std::size_t corr_at = 0;
    for (std::size_t i = 0; i < b.count; ++i) {
      const int n = b.n[i];
      const std::size_t pairs = static_cast<std::size_t>(n) * (n - 1) / 2;
      problems[i] = {b.family[i] == 1 ? tavolimbra::Family::student_t : tavolimbra::Family::normal,
                     n,
                     b.nu[i],
                     b.lower + at,
                     b.upper + at,
                     b.kinds + at,
                     pairs > 0 ? b.corr + corr_at : &no_correlation,
                     b.maxcalls[i],
                     b.abstol[i],
                     b.reltol[i]};
      at += static_cast<std::size_t>(n);
      corr_at += pairs;
    }
    std::vector<tavolimbra::Estimate> estimates(b.count);
    tavolimbra::evaluate_batch(problems, estimates, threads);
    for (std::size_t i = 0; i < b.count; ++i) {
      value[i] = estimates[i].value;
      errest[i] = estimates[i].errest;
      status[i] = estimates[i].status;
    }
    return true;
  } catch (const std::exception& e) {
    std::strncpy(message, e.what(), sizeof message - 1);
    message[sizeof message - 1] = '\0';
    return false;
  }
}

void need(SEXP x, SEXPTYPE type, R_xlen_t length, const char* what) {
  if (TYPEOF(x) != type || XLENGTH(x) != length)
    Rf_error("internal: %s must be a %s vector of length %lld", what,
             type == REALSXP ? "double" : "integer", static_cast<long long>(length));
}

}  // namespace

extern "C" SEXP rectangle_batch(SEXP family, SEXP n, SEXP nu, SEXP lower, SEXP upper, SEXP kinds,
                                SEXP corr, SEXP maxcalls, SEXP abstol, SEXP reltol, SEXP threads) {
  if (TYPEOF(n) != INTSXP) Rf_error("internal: n must be an integer vector");
  const R_xlen_t count = XLENGTH(n);
  R_xlen_t variables = 0;
  R_xlen_t pairs = 0;
  for (R_xlen_t i = 0; i < count; ++i) {
    const int k = INTEGER(n)[i];
    if (k < 1 || k > 20) Rf_error("internal: n[%lld] must be from 1 to 20", (long long)i + 1);
    variables += k;
    pairs += static_cast<R_xlen_t>(k) * (k - 1) / 2;
  }
  need(family, INTSXP, count, "family");
  need(nu, INTSXP, count, "nu");
  need(lower, REALSXP, variables, "lower");
  need(upper, REALSXP, variables, "upper");
  need(kinds, INTSXP, variables, "kinds");
  need(corr, REALSXP, pairs, "corr");
  need(maxcalls, INTSXP, count, "maxcalls");
  need(abstol, REALSXP, count, "abstol");
  need(reltol, REALSXP, count, "reltol");
  need(threads, INTSXP, 1, "threads");
  if (INTEGER(threads)[0] < 0) Rf_error("internal: threads must not be negative");

  SEXP value = PROTECT(Rf_allocVector(REALSXP, count));
  SEXP errest = PROTECT(Rf_allocVector(REALSXP, count));
  SEXP status = PROTECT(Rf_allocVector(INTSXP, count));
  const Batch b{INTEGER(family),
                INTEGER(n),
                INTEGER(nu),
                REAL(lower),
                REAL(upper),
                INTEGER(kinds),
                REAL(corr),
                INTEGER(maxcalls),
                REAL(abstol),
                REAL(reltol),
                static_cast<std::size_t>(count)};
  char message[256] = {};
  if (!run(b, static_cast<unsigned>(INTEGER(threads)[0]), REAL(value), REAL(errest),
           INTEGER(status), message))
    Rf_error("the batch could not run: %s", message);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, value);
  SET_VECTOR_ELT(out, 1, errest);
  SET_VECTOR_ELT(out, 2, status);
  UNPROTECT(4);
  return out;
}
