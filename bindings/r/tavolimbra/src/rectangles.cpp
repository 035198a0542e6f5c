// Multivariate normal and t rectangle probabilities for R: one problem per row of the limit
// matrices (or per element of lists of limits), built and checked by the core, computed on
// the core's thread pool when there are several, and interruptible from R. Here only R's
// column-major arrays are turned into the core's row-major spans and the results into R
// vectors.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "glue.hpp"

namespace {

// Problem i's entries of one argument: row i of a double matrix (recycled over its rows),
// element i of a list of double vectors (recycled), or nothing (R's NULL).
class Rows {
 public:
  explicit Rows(SEXP x) : x_(x) {
    if (x == R_NilValue) return;
    if (TYPEOF(x) == VECSXP) {
      count_ = XLENGTH(x);
    } else if (Rf_isMatrix(x)) {
      count_ = Rf_nrows(x);
      width_ = Rf_ncols(x);
    } else {
      count_ = 1;
      width_ = XLENGTH(x);
    }
  }

  R_xlen_t count() const { return count_; }
  R_xlen_t width() const { return width_; }

  // The entries of problem i; `buffer` holds a gathered matrix row.
  std::span<const double> row(R_xlen_t i, std::vector<double>& buffer) const {
    if (count_ == 0) return {};
    const R_xlen_t k = i % count_;
    if (TYPEOF(x_) == VECSXP) {
      SEXP e = VECTOR_ELT(x_, k);
      if (e == R_NilValue) return {};
      return {REAL(e), static_cast<std::size_t>(XLENGTH(e))};
    }
    buffer.resize(static_cast<std::size_t>(width_));
    const double* x = REAL(x_);
    for (R_xlen_t j = 0; j < width_; ++j) buffer[j] = x[k + j * count_];
    return buffer;
  }

 private:
  SEXP x_;
  R_xlen_t count_ = 0;
  R_xlen_t width_ = 0;
};

// A matrix in R's column-major order as the core's row-major entries: one shared matrix, or
// one per problem in a list (NULL entries: the identity).
class Matrices {
 public:
  explicit Matrices(SEXP x) : x_(x), count_(TYPEOF(x) == VECSXP ? XLENGTH(x) : 1) {}

  std::span<const double> matrix(R_xlen_t i, std::vector<double>& buffer) const {
    SEXP m = TYPEOF(x_) == VECSXP ? (count_ > 0 ? VECTOR_ELT(x_, i % count_) : R_NilValue) : x_;
    if (m == R_NilValue) return {};
    const R_xlen_t rows = Rf_isMatrix(m) ? Rf_nrows(m) : 1;
    const R_xlen_t cols = Rf_isMatrix(m) ? Rf_ncols(m) : XLENGTH(m);
    buffer.resize(static_cast<std::size_t>(rows * cols));
    const double* a = REAL(m);
    for (R_xlen_t r = 0; r < rows; ++r)
      for (R_xlen_t c = 0; c < cols; ++c) buffer[r * cols + c] = a[r + c * rows];
    return buffer;
  }

 private:
  SEXP x_;
  R_xlen_t count_;
};

struct Request {
  Rows lower, upper, mean;
  Matrices cov;
  const double* df;  // null: normal problems
  R_xlen_t ndf;
  const double* abs_tol;
  R_xlen_t nabs;
  const double* rel_tol;
  R_xlen_t nrel;
  const std::int64_t* max_evaluations;  // converted by the entry point
  R_xlen_t nmax;
  tavolimbra::Method method;
  std::uint64_t seed;
  unsigned threads;
  const char* label;  // "row" or "problem", for messages
  R_xlen_t count;
  const int* is_corr;  // per problem (recycled): the matrix is a correlation matrix
  R_xlen_t ncorr;
};

struct Out {
  double* value;
  double* error;
  int* status;
  double* evaluations;
  int* method;
};

bool any_missing(std::span<const double> x) {
  for (const double v : x)
    if (ISNA(v)) return true;
  return false;
}

// Problem i has a missing value (R's NA, not NaN) among its limits, mean, matrix or df: its
// results are NA, as base R's functions give NA for NA arguments, and it is not computed.
bool missing(const Request& q, R_xlen_t i) {
  std::vector<double> buffer;
  if (any_missing(q.lower.row(i, buffer)) || any_missing(q.upper.row(i, buffer)) ||
      any_missing(q.mean.row(i, buffer)) || any_missing(q.cov.matrix(i, buffer)))
    return true;
  return q.df != nullptr && ISNA(q.df[i % q.ndf]);
}

void store_missing(R_xlen_t i, const Out& out) {
  out.value[i] = NA_REAL;
  out.error[i] = NA_REAL;
  out.status[i] = NA_INTEGER;
  out.evaluations[i] = NA_REAL;
  out.method[i] = NA_INTEGER;
}

tavolimbra::Problem make_problem(const Request& q, R_xlen_t i) {
  std::vector<double> lower, upper, mean, cov;
  const auto l = q.lower.row(i, lower);
  const auto u = q.upper.row(i, upper);
  const auto m = q.mean.row(i, mean);
  const auto c = q.cov.matrix(i, cov);
  if (q.is_corr[i % q.ncorr] && !c.empty()) tavolimbra::check_correlation(c, l.size());
  if (q.df == nullptr) return tavolimbra::Problem::normal(l, u, c, m);
  return tavolimbra::Problem::student_t(l, u, c, q.df[i % q.ndf], m);
}

// The options of problem i; `interrupt` is polled between the passes of every driver.
tavolimbra::Options make_options(const Request& q, R_xlen_t i, unsigned threads,
                                 tvr::InterruptPoller& poller) {
  tavolimbra::Options o;
  o.abs_tol = q.abs_tol[i % q.nabs];
  o.rel_tol = q.rel_tol[i % q.nrel];
  o.max_evaluations = q.max_evaluations[i % q.nmax];
  o.method = q.method;
  o.threads = threads;
  o.seed = q.seed;
  o.interrupt = [&poller] { return poller(); };
  return o;
}

// The derivatives of problem i: entries (i, j) of rows x n matrices and (i, r, c) of a
// rows x n x n array, in R's column-major order.
struct GradientOut {
  R_xlen_t n;
  double* lower;
  double* upper;
  double* mean;
  double* cov;
  double* lower_error;
  double* upper_error;
  double* mean_error;
  double* cov_error;
  int* undefined;
};

void store(const tavolimbra::Result& r, R_xlen_t i, const Out& out) {
  out.value[i] = r.value;
  out.error[i] = r.error;
  out.status[i] = static_cast<int>(r.status);
  out.evaluations[i] = static_cast<double>(r.evaluations);
  out.method[i] = static_cast<int>(r.method);
}

// One problem on its own takes the threads for itself; several share them as a batch, each
// problem on one thread. The results are the same bits either way. Problems with a missing
// value are left out of the batch and given NA.
void probabilities(const Request& q, const Out& out, tvr::Failure& failure) {
  tvr::InterruptPoller poller;
  tvr::guarded(failure, [&] {
    std::vector<R_xlen_t> kept;
    std::vector<tavolimbra::Problem> problems;
    for (R_xlen_t i = 0; i < q.count; ++i) {
      if (missing(q, i)) {
        store_missing(i, out);
        continue;
      }
      if (q.count > 1) failure.at(q.label, static_cast<std::size_t>(i));
      failure.names.matrix = q.is_corr[i % q.ncorr] ? "corr" : "sigma";
      problems.push_back(make_problem(q, i));
      kept.push_back(i);
    }
    failure.clear_where();
    if (kept.empty()) return;
    if (q.count == 1) {
      store(tavolimbra::probability(problems[0], make_options(q, 0, q.threads, poller)), 0, out);
      return;
    }
    const bool shared = q.nabs == 1 && q.nrel == 1 && q.nmax == 1;
    std::vector<tavolimbra::Options> options;
    for (std::size_t k = 0; k < (shared ? 1 : kept.size()); ++k)
      options.push_back(make_options(q, kept[k], 1, poller));
    // Each problem's own outcome: the first refused one (in row order) stops the call with
    // its row, as R reports a bad argument; the batch's position k is row kept[k].
    std::vector<tavolimbra::BatchOutcome> results(problems.size());
    tavolimbra::probability_batch(problems, options, results, q.threads,
                                  [&poller](std::size_t, std::size_t) { poller(); });
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (results[k].ok()) continue;
      failure.at(q.label, static_cast<std::size_t>(kept[k]));
      failure.names.matrix = q.is_corr[kept[k] % q.ncorr] ? "corr" : "sigma";
      if (results[k].error == tavolimbra::ErrorKind::out_of_memory) throw std::bad_alloc();
      throw tavolimbra::InvalidArgument(results[k].message);
    }
    for (std::size_t k = 0; k < kept.size(); ++k) store(results[k].result, kept[k], out);
  });
}

// The complement 1 - P of each problem (the core's complement: exact in the tails where the
// rectangle factors), one after another on the calling thread, each with the threads.
void complements(const Request& q, const Out& out, tvr::Failure& failure) {
  tvr::InterruptPoller poller;
  tvr::guarded(failure, [&] {
    for (R_xlen_t i = 0; i < q.count; ++i) {
      if (missing(q, i)) {
        store_missing(i, out);
        continue;
      }
      if (q.count > 1) failure.at(q.label, static_cast<std::size_t>(i));
      failure.names.matrix = q.is_corr[i % q.ncorr] ? "corr" : "sigma";
      store(tavolimbra::complement(make_problem(q, i), make_options(q, i, q.threads, poller)), i,
            out);
    }
  });
}

// log P of each problem, one after another on the calling thread, each with the threads.
void logarithms(const Request& q, const Out& out, int* underflow, tvr::Failure& failure) {
  tvr::InterruptPoller poller;
  tvr::guarded(failure, [&] {
    for (R_xlen_t i = 0; i < q.count; ++i) {
      if (missing(q, i)) {
        store_missing(i, out);
        underflow[i] = NA_LOGICAL;
        continue;
      }
      if (q.count > 1) failure.at(q.label, static_cast<std::size_t>(i));
      failure.names.matrix = q.is_corr[i % q.ncorr] ? "corr" : "sigma";
      const tavolimbra::LogResult r =
          tavolimbra::log_probability(make_problem(q, i), make_options(q, i, q.threads, poller));
      out.value[i] = r.log_value;
      out.error[i] = r.log_error;
      out.status[i] = static_cast<int>(r.status);
      out.evaluations[i] = static_cast<double>(r.evaluations);
      out.method[i] = static_cast<int>(r.method);
      underflow[i] = r.underflow;
    }
  });
}

void copy_rows(const std::vector<double>& from, R_xlen_t i, R_xlen_t rows, double* to) {
  for (std::size_t j = 0; j < from.size(); ++j) to[i + static_cast<R_xlen_t>(j) * rows] = from[j];
}

// The probability and its derivatives of each problem, one after another.
void gradients(const Request& q, const Out& out, const GradientOut& g, tvr::Failure& failure) {
  tvr::InterruptPoller poller;
  tvr::guarded(failure, [&] {
    const R_xlen_t rows = q.count;
    for (R_xlen_t i = 0; i < rows; ++i) {
      if (missing(q, i)) {
        store_missing(i, out);
        for (double* part : {g.lower, g.upper, g.mean, g.lower_error, g.upper_error, g.mean_error})
          for (R_xlen_t j = 0; j < g.n; ++j) part[i + j * rows] = NA_REAL;
        for (R_xlen_t k = 0; k < g.n * g.n; ++k)
          g.cov[i + rows * k] = g.cov_error[i + rows * k] = NA_REAL;
        g.undefined[i] = NA_LOGICAL;
        continue;
      }
      if (rows > 1) failure.at(q.label, static_cast<std::size_t>(i));
      failure.names.matrix = q.is_corr[i % q.ncorr] ? "corr" : "sigma";
      const tavolimbra::Gradient r =
          tavolimbra::gradient(make_problem(q, i), make_options(q, i, q.threads, poller));
      store(r.probability, i, out);
      copy_rows(r.lower, i, rows, g.lower);
      copy_rows(r.upper, i, rows, g.upper);
      copy_rows(r.mean, i, rows, g.mean);
      copy_rows(r.lower_error, i, rows, g.lower_error);
      copy_rows(r.upper_error, i, rows, g.upper_error);
      copy_rows(r.mean_error, i, rows, g.mean_error);
      // cov[r * n + c] is entry (i, r, c) of the rows x n x n array.
      for (R_xlen_t a = 0; a < g.n; ++a)
        for (R_xlen_t c = 0; c < g.n; ++c) {
          const std::size_t k = static_cast<std::size_t>(a * g.n + c);
          g.cov[i + rows * (a + g.n * c)] = r.cov[k];
          g.cov_error[i + rows * (a + g.n * c)] = r.cov_error[k];
        }
      g.undefined[i] = r.undefined;
    }
  });
}

const double* doubles(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP || XLENGTH(x) < 1)
    Rf_error("internal: '%s' must be a non-empty double vector", name);
  return REAL(x);
}

void need_numeric_rows(SEXP x, const char* name) {
  if (x == R_NilValue || TYPEOF(x) == REALSXP) return;
  if (TYPEOF(x) != VECSXP) Rf_error("internal: '%s' must be a double matrix or a list", name);
  for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
    SEXP e = VECTOR_ELT(x, i);
    if (e != R_NilValue && TYPEOF(e) != REALSXP)
      Rf_error("internal: element %lld of '%s' must be a double vector", (long long)i + 1, name);
  }
}

// Budgets arrive as R doubles: whole numbers that fit a 64-bit integer, else an error that
// names the argument; the core checks the range it accepts.
void to_budgets(SEXP maxevals, std::int64_t* out) {
  const double* x = REAL(maxevals);
  for (R_xlen_t i = 0; i < XLENGTH(maxevals); ++i) {
    if (!(std::floor(x[i]) == x[i] && std::fabs(x[i]) < 9.2e18))
      Rf_errorcall(R_NilValue, "maxevals must be a whole number below 9.2e18 (got %g)", x[i]);
    out[i] = static_cast<std::int64_t>(x[i]);
  }
}

std::uint64_t to_seed(SEXP seed) {
  if (seed == R_NilValue) return tavolimbra::default_seed;
  const double s = REAL(seed)[0];
  if (!(std::floor(s) == s && s >= 0 && s < 18446744073709551616.0))
    Rf_errorcall(R_NilValue, "seed must be a whole number from 0 to 2^64 - 1 (got %g)", s);
  return static_cast<std::uint64_t>(s);
}

// The core's word for a request ("auto", "adaptive", "lattice"): its message when unknown.
tavolimbra::Method to_method(SEXP method, tvr::Failure& failure) {
  tavolimbra::Method m = tavolimbra::Method::automatic;
  tvr::guarded(failure,
               [&] { m = tavolimbra::parse_method(std::string(CHAR(STRING_ELT(method, 0)))); });
  return m;
}

}  // namespace

// The named list R receives: value, error, status and method words, evaluations.
SEXP tvr_result_list(SEXP value, SEXP error, SEXP status, SEXP evaluations, SEXP method) {
  const R_xlen_t n = XLENGTH(value);
  SEXP status_words = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP method_words = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    // NA for a problem with a missing value, which was not computed.
    const int s = INTEGER(status)[i];
    const int m = INTEGER(method)[i];
    SET_STRING_ELT(status_words, i,
                   s == NA_INTEGER
                       ? NA_STRING
                       : Rf_mkChar(tavolimbra::to_string(static_cast<tavolimbra::Status>(s))));
    SET_STRING_ELT(method_words, i,
                   m == NA_INTEGER
                       ? NA_STRING
                       : Rf_mkChar(tavolimbra::to_string(static_cast<tavolimbra::Method>(m))));
  }
  const char* names[] = {"value", "error", "status", "evaluations", "method", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, value);
  SET_VECTOR_ELT(out, 1, error);
  SET_VECTOR_ELT(out, 2, status_words);
  SET_VECTOR_ELT(out, 3, evaluations);
  SET_VECTOR_ELT(out, 4, method_words);
  UNPROTECT(3);
  return out;
}

// lower, upper, mean: double matrices (one problem per row, recycled) or lists of double
// vectors (one problem per element); cov: NULL, one double matrix, or a list of them; df:
// NULL (normal) or doubles recycled over the problems, as are abstol, reltol and maxevals.
// is_corr (recycled) marks the problems whose matrix came as a correlation matrix, which the
// core checks for a unit diagonal. count is the number of problems; what is 0 for the
// probabilities, 3 for their complements 1 - P, 1 for their logarithms (list element underflow
// added), 2 for the gradients (lower, upper, mean: count x n matrices; cov: a count x n x n array;
// their errors; undefined), where n is the number of columns of lower. Returns list(value, error,
// status, evaluations, method, ...).
extern "C" SEXP tvr_rectangles(SEXP lower, SEXP upper, SEXP cov, SEXP mean, SEXP df, SEXP abstol,
                               SEXP reltol, SEXP maxevals, SEXP method, SEXP seed, SEXP threads,
                               SEXP label, SEXP count, SEXP what, SEXP is_corr) {
  need_numeric_rows(lower, "lower");
  need_numeric_rows(upper, "upper");
  need_numeric_rows(mean, "mean");
  need_numeric_rows(cov, "cov");
  if (df != R_NilValue) doubles(df, "df");
  doubles(abstol, "abstol");
  doubles(reltol, "reltol");
  doubles(maxevals, "maxevals");
  if (seed != R_NilValue) doubles(seed, "seed");
  if (TYPEOF(method) != STRSXP || XLENGTH(method) != 1)
    Rf_error("internal: 'method' must be one string");
  if (TYPEOF(label) != STRSXP || XLENGTH(label) != 1)
    Rf_error("internal: 'label' must be one string");
  if (TYPEOF(is_corr) != LGLSXP || XLENGTH(is_corr) < 1)
    Rf_error("internal: 'is_corr' must be a non-empty logical vector");
  const int nthreads = Rf_asInteger(threads);
  if (nthreads == NA_INTEGER || nthreads < 0)
    Rf_errorcall(R_NilValue, "threads must be a whole number, 0 or more");
  const R_xlen_t n = static_cast<R_xlen_t>(Rf_asReal(count));

  // R_alloc's memory lasts until this call returns, also through an R error.
  auto* budget = reinterpret_cast<std::int64_t*>(
      R_alloc(static_cast<std::size_t>(XLENGTH(maxevals)), sizeof(std::int64_t)));
  to_budgets(maxevals, budget);
  tvr::Failure failure;
  // The earlier functions' batch (label "problem") calls df nu and the budget maxcalls.
  if (std::string(CHAR(STRING_ELT(label, 0))) == "problem") {
    failure.names.df = "nu";
    failure.names.budget = "maxcalls";
  }
  const tavolimbra::Method requested = to_method(method, failure);
  tvr::raise(failure);

  const Request q{Rows(lower),
                  Rows(upper),
                  Rows(mean),
                  Matrices(cov),
                  df == R_NilValue ? nullptr : REAL(df),
                  df == R_NilValue ? 1 : XLENGTH(df),
                  REAL(abstol),
                  XLENGTH(abstol),
                  REAL(reltol),
                  XLENGTH(reltol),
                  budget,
                  XLENGTH(maxevals),
                  requested,
                  to_seed(seed),
                  static_cast<unsigned>(nthreads),
                  CHAR(STRING_ELT(label, 0)),
                  n,
                  LOGICAL(is_corr),
                  XLENGTH(is_corr)};
  SEXP value = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP error = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP status = PROTECT(Rf_allocVector(INTSXP, n));
  SEXP evaluations = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP methods = PROTECT(Rf_allocVector(INTSXP, n));
  const Out out{REAL(value), REAL(error), INTEGER(status), REAL(evaluations), INTEGER(methods)};
  const int kind = Rf_asInteger(what);
  if (kind == 0 || kind == 3) {
    if (kind == 0)
      probabilities(q, out, failure);
    else
      complements(q, out, failure);
    tvr::raise(failure);
    SEXP result = tvr_result_list(value, error, status, evaluations, methods);
    UNPROTECT(5);
    return result;
  }
  if (kind == 1) {
    SEXP underflow = PROTECT(Rf_allocVector(LGLSXP, n));
    logarithms(q, out, LOGICAL(underflow), failure);
    tvr::raise(failure);
    SEXP result = PROTECT(tvr_result_list(value, error, status, evaluations, methods));
    const char* names[] = {"result", "underflow", ""};
    SEXP both = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(both, 0, result);
    SET_VECTOR_ELT(both, 1, underflow);
    UNPROTECT(8);
    return both;
  }
  const R_xlen_t width = Rows(lower).width();
  const char* names[] = {
      "result",      "lower",      "upper",     "mean",      "cov", "lower_error",
      "upper_error", "mean_error", "cov_error", "undefined", ""};
  SEXP g = PROTECT(Rf_mkNamed(VECSXP, names));
  double* parts[8];
  for (int k = 0; k < 8; ++k) {
    const bool matrix = k % 4 == 3;
    SEXP part = matrix ? Rf_alloc3DArray(REALSXP, static_cast<int>(n), static_cast<int>(width),
                                         static_cast<int>(width))
                       : Rf_allocMatrix(REALSXP, static_cast<int>(n), static_cast<int>(width));
    SET_VECTOR_ELT(g, 1 + k, part);
    parts[k] = REAL(part);
  }
  SEXP undefined = Rf_allocVector(LGLSXP, n);
  SET_VECTOR_ELT(g, 9, undefined);
  gradients(q, out,
            {width, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7],
             LOGICAL(undefined)},
            failure);
  tvr::raise(failure);
  SET_VECTOR_ELT(g, 0, tvr_result_list(value, error, status, evaluations, methods));
  UNPROTECT(6);
  return g;
}
