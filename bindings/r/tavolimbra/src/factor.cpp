// Factor models for tv_pmvn and tv_pmvt: cov = L L^T + diag(u) given by its loadings, one
// rectangle per row, without an n x n matrix (the core's Problem::student_t_factor). The
// core checks every value; this file only reads R's column-major rows.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "glue.hpp"

SEXP tvr_result_list(SEXP value, SEXP error, SEXP status, SEXP evaluations, SEXP method);

namespace {

struct FactorOut {
  double* value;
  double* error;
  int* status;
  double* evaluations;
  int* method;
};

// Row i of a rows x n column-major matrix (or an empty one for none).
std::vector<double> row_of(SEXP m, R_xlen_t i, R_xlen_t rows, R_xlen_t n) {
  std::vector<double> out;
  if (m == R_NilValue) return out;
  out.resize(static_cast<std::size_t>(n));
  for (R_xlen_t j = 0; j < n; ++j) out[static_cast<std::size_t>(j)] = REAL(m)[i + j * rows];
  return out;
}

// The options from R's numbers and the problems computed row by row; every exception lands
// in `failure`, and no C++ object outlives this function.
void compute(SEXP lower, SEXP upper, SEXP loadings, SEXP uniquenesses, SEXP mean, SEXP df,
             SEXP abstol, SEXP reltol, std::int64_t budget, SEXP method, SEXP seed, int what,
             R_xlen_t rows, R_xlen_t n, const FactorOut& out, tvr::Failure& failure) {
  tvr::InterruptPoller poller;
  tvr::guarded(failure, [&] {
    tavolimbra::Options o;
    o.abs_tol = REAL(abstol)[0];
    o.rel_tol = REAL(reltol)[0];
    o.max_evaluations = budget;
    if (seed != R_NilValue) o.seed = static_cast<std::uint64_t>(REAL(seed)[0]);
    o.method = tavolimbra::parse_method(CHAR(STRING_ELT(method, 0)));
    o.interrupt = [&poller] { return poller(); };
    const std::vector<double> l(REAL(loadings), REAL(loadings) + XLENGTH(loadings));
    const std::vector<double> u(REAL(uniquenesses), REAL(uniquenesses) + XLENGTH(uniquenesses));
    for (R_xlen_t i = 0; i < rows; ++i) {
      if (rows > 1) failure.at("row", static_cast<std::size_t>(i));
      const double nu = df == R_NilValue ? tavolimbra::inf : REAL(df)[i % XLENGTH(df)];
      const tavolimbra::Problem p = tavolimbra::Problem::student_t_factor(
          row_of(lower, i, rows, n), row_of(upper, i, rows, n), l, u, nu, row_of(mean, i, rows, n));
      if (what == 1) {
        const tavolimbra::LogResult r = tavolimbra::log_probability(p, o);
        out.value[i] = r.log_value;
        out.error[i] = r.log_error;
        out.status[i] = static_cast<int>(r.status);
        out.evaluations[i] = static_cast<double>(r.evaluations);
        out.method[i] = static_cast<int>(r.method);
        continue;
      }
      const tavolimbra::Result r =
          what == 3 ? tavolimbra::complement(p, o) : tavolimbra::probability(p, o);
      out.value[i] = r.value;
      out.error[i] = r.error;
      out.status[i] = static_cast<int>(r.status);
      out.evaluations[i] = static_cast<double>(r.evaluations);
      out.method[i] = static_cast<int>(r.method);
    }
  });
}

}  // namespace

// lower, upper: rows x n double matrices; mean: NULL or rows x n; loadings: the n*k loadings
// row by row; uniquenesses: n doubles; df: NULL (normal) or doubles recycled over the rows;
// abstol, reltol, maxevals: one each; what: 0 probabilities, 1 their logarithms, 3 the
// complements 1 - P. Returns list(value, error, status, evaluations, method).
extern "C" SEXP tvr_factor(SEXP lower, SEXP upper, SEXP loadings, SEXP uniquenesses, SEXP mean,
                           SEXP df, SEXP abstol, SEXP reltol, SEXP maxevals, SEXP method, SEXP seed,
                           SEXP what) {
  for (SEXP x : {lower, upper, loadings, uniquenesses, abstol, reltol, maxevals})
    if (TYPEOF(x) != REALSXP) Rf_error("internal: tvr_factor takes double vectors");
  if ((mean != R_NilValue && TYPEOF(mean) != REALSXP) ||
      (df != R_NilValue && TYPEOF(df) != REALSXP))
    Rf_error("internal: tvr_factor takes double vectors");
  SEXP dims = Rf_getAttrib(lower, R_DimSymbol);
  if (dims == R_NilValue) Rf_error("internal: lower must be a matrix");
  const R_xlen_t rows = INTEGER(dims)[0], n = INTEGER(dims)[1];
  const double budget = REAL(maxevals)[0];
  if (!(std::floor(budget) == budget && std::fabs(budget) < 9.2e18))
    Rf_errorcall(R_NilValue, "maxevals must be a whole number below 9.2e18 (got %g)", budget);
  tvr::Failure failure;
  failure.names.matrix = "loadings";
  SEXP value = PROTECT(Rf_allocVector(REALSXP, rows));
  SEXP error = PROTECT(Rf_allocVector(REALSXP, rows));
  SEXP status = PROTECT(Rf_allocVector(INTSXP, rows));
  SEXP evaluations = PROTECT(Rf_allocVector(REALSXP, rows));
  SEXP used = PROTECT(Rf_allocVector(INTSXP, rows));
  const FactorOut out{REAL(value), REAL(error), INTEGER(status), REAL(evaluations), INTEGER(used)};
  compute(lower, upper, loadings, uniquenesses, mean, df, abstol, reltol,
          static_cast<std::int64_t>(budget), method, seed, Rf_asInteger(what), rows, n, out,
          failure);
  if (failure.failed) {
    UNPROTECT(5);
    tvr::raise(failure);
  }
  SEXP result = tvr_result_list(value, error, status, evaluations, used);
  UNPROTECT(5);
  return result;
}
