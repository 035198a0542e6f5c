// Bivariate normal and t rectangle probabilities for R, one per row of two-column limit
// matrices with recycling; the core computes and checks every row, and its message names the
// row that it refused.
#include <array>
#include <cstddef>

#include "glue.hpp"

namespace {

struct Rows {
  const double* lower;
  R_xlen_t lower_rows;
  const double* upper;
  R_xlen_t upper_rows;
  const double* rho;
  R_xlen_t nrho;
  const double* df;  // null for the normal
  R_xlen_t ndf;
  bool complement;  // 1 - P instead of P
};

struct Out {
  double* value;
  double* error;
  int* status;
  double* evaluations;
  int* method;
};

// Columns of an R matrix are contiguous: row i of a two-column matrix with m rows is
// (x[i], x[i + m]).
void evaluate(const Rows& r, R_xlen_t n, const Out& out, tvr::Failure& failure) {
  tvr::guarded(failure, [&] {
    for (R_xlen_t i = 0; i < n; ++i) {
      if (n > 1) failure.at("row", static_cast<std::size_t>(i));
      const R_xlen_t il = i % r.lower_rows;
      const R_xlen_t iu = i % r.upper_rows;
      const std::array<double, 2> lower{r.lower[il], r.lower[il + r.lower_rows]};
      const std::array<double, 2> upper{r.upper[iu], r.upper[iu + r.upper_rows]};
      const double rho = r.rho[i % r.nrho];
      const double nu = r.df == nullptr ? 0.0 : r.df[i % r.ndf];
      // A missing value (NA, not NaN) gives NA for its row, as in base R; the row is skipped.
      if (ISNA(lower[0]) || ISNA(lower[1]) || ISNA(upper[0]) || ISNA(upper[1]) || ISNA(rho) ||
          ISNA(nu)) {
        out.value[i] = out.error[i] = out.evaluations[i] = NA_REAL;
        out.status[i] = out.method[i] = NA_INTEGER;
        continue;
      }
      tavolimbra::Result res = r.df == nullptr ? tavolimbra::bivariate_normal(lower, upper, rho)
                                               : tavolimbra::bivariate_t(lower, upper, rho, nu);
      // The complement from the core (exact where the rectangle factors), on the pair as a
      // two-variable problem with the correlation matrix; the rectangle above checked rho.
      if (r.complement) {
        const double corr[4] = {1, rho, rho, 1};
        res = tavolimbra::complement(r.df == nullptr
                                         ? tavolimbra::Problem::normal(lower, upper, corr)
                                         : tavolimbra::Problem::student_t(lower, upper, corr, nu));
      }
      out.value[i] = res.value;
      out.error[i] = res.error;
      out.status[i] = static_cast<int>(res.status);
      out.evaluations[i] = static_cast<double>(res.evaluations);
      out.method[i] = static_cast<int>(res.method);
    }
  });
}

R_xlen_t two_column_rows(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || Rf_ncols(x) != 2)
    Rf_error("internal: '%s' must be a double matrix with 2 columns", name);
  return Rf_nrows(x);
}

}  // namespace

SEXP tvr_result_list(SEXP value, SEXP error, SEXP status, SEXP evaluations, SEXP method);

// df is NULL for the normal; complement TRUE gives 1 - P. Returns list(value, error, status,
// evaluations, method).
extern "C" SEXP tvr_bivariate(SEXP lower, SEXP upper, SEXP rho, SEXP df, SEXP complement) {
  const R_xlen_t lower_rows = two_column_rows(lower, "lower");
  const R_xlen_t upper_rows = two_column_rows(upper, "upper");
  if (TYPEOF(rho) != REALSXP) Rf_error("internal: 'rho' must be a double vector");
  if (df != R_NilValue && TYPEOF(df) != REALSXP)
    Rf_error("internal: 'df' must be a double vector or NULL");
  const Rows r{REAL(lower),
               lower_rows,
               REAL(upper),
               upper_rows,
               REAL(rho),
               XLENGTH(rho),
               df == R_NilValue ? nullptr : REAL(df),
               df == R_NilValue ? 1 : XLENGTH(df),
               Rf_asLogical(complement) == TRUE};
  R_xlen_t n = 0;
  if (r.lower_rows > 0 && r.upper_rows > 0 && r.nrho > 0 && r.ndf > 0) {
    n = r.lower_rows;
    for (R_xlen_t m : {r.upper_rows, r.nrho, r.ndf})
      if (m > n) n = m;
  }
  SEXP value = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP error = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP status = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP evaluations = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP method = PROTECT(Rf_allocVector(INTSXP, n));
  tvr::Failure failure;
  evaluate(r, n, {REAL(value), REAL(error), INTEGER(status), REAL(evaluations), INTEGER(method)},
           failure);
  tvr::raise(failure);
  SEXP out = tvr_result_list(value, error, status, evaluations, method);
  UNPROTECT(5);
  return out;
}
