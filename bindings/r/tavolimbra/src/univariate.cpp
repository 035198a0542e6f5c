// The univariate normal and t densities, distribution functions and quantiles for R,
// elementwise with recycling as base R's dnorm/pnorm/qnorm/dt/pt/qt: the core computes every
// value; here only the location and scale are applied, the tails and logarithms picked, and
// R's missing values and its "NaNs produced" warning kept.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

#include "glue.hpp"

namespace {

enum Function { pnorm = 0, qnorm = 1, pt = 2, qt = 3, dnorm = 4, dt = 5 };

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Arguments {
  int function;
  const double* x;
  R_xlen_t nx;
  const double* df;
  R_xlen_t ndf;
  const double* mean;
  R_xlen_t nmean;
  const double* sd;
  R_xlen_t nsd;
  bool lower_tail;
  bool log_p;
};

// P(X <= x) or P(X > x), or its logarithm, for the standard normal (nu = inf) or t. The
// upper tail's logarithm is the lower one's at -x: both laws are symmetric about 0.
double distribution(double x, double nu, bool lower_tail, bool log_p) {
  const bool normal = std::isinf(nu);
  if (log_p) {
    const double at = lower_tail ? x : -x;
    return normal ? tavolimbra::normal_log_cdf(at) : tavolimbra::student_t_log_cdf(at, nu);
  }
  if (lower_tail) return normal ? tavolimbra::normal_cdf(x) : tavolimbra::student_t_cdf(x, nu);
  return normal ? tavolimbra::normal_sf(x) : tavolimbra::student_t_sf(x, nu);
}

// The x with P(X <= x) = p (or P(X > x) = p), or with log P = p: the core's quantile from
// the logarithm keeps the tails where p itself would underflow or round to 1.
double quantile(double p, double nu, bool lower_tail, bool log_p) {
  const bool normal = std::isinf(nu);
  if (log_p)
    return normal ? tavolimbra::normal_quantile_from_log(p, !lower_tail)
                  : tavolimbra::student_t_quantile_from_log(p, nu, !lower_tail);
  const double x = normal ? tavolimbra::normal_quantile(p) : tavolimbra::student_t_quantile(p, nu);
  return lower_tail ? x : -x;
}

// The density of the standard normal (nu = inf) or t at z, or its logarithm.
double density(double z, double nu, bool log) {
  const bool normal = std::isinf(nu);
  if (log) return normal ? tavolimbra::normal_log_pdf(z) : tavolimbra::student_t_log_pdf(z, nu);
  return normal ? tavolimbra::normal_pdf(z) : tavolimbra::student_t_pdf(z, nu);
}

// One element. A scale below 0 has no law (NaN); a scale of 0 is the point mass at the mean,
// and so is the limit of a standardised argument that overflows (x - mean infinite, or the
// scale infinite): it lies on the side of the mean that x is on, as in base R. An infinite x
// at an equally infinite mean has no side (NaN). An argument the core refuses gives NaN, as
// base R's functions do outside their domain.
double element(const Arguments& a, double x, double nu, double mean, double sd) {
  if (sd < 0) return nan;
  try {
    if (a.function == dnorm || a.function == dt) {
      if (std::isinf(x) && x == mean) return nan;
      double z = (x - mean) / sd;
      // The density of a point mass: infinite at the mean, 0 elsewhere; an infinite scale
      // spreads the law to 0 everywhere.
      if (sd == 0) return x == mean ? tavolimbra::inf : (a.log_p ? -tavolimbra::inf : 0.0);
      if (std::isinf(sd)) return a.log_p ? -tavolimbra::inf : 0.0;
      const double d = density(z, nu, a.log_p);
      return a.log_p ? d - std::log(sd) : d / sd;
    }
    if (a.function == pnorm || a.function == pt) {
      if (std::isinf(x) && x == mean) return nan;
      double z = (x - mean) / sd;
      if (!std::isfinite(z)) z = x < mean ? -tavolimbra::inf : tavolimbra::inf;
      return distribution(z, nu, a.lower_tail, a.log_p);
    }
    const double z = quantile(x, nu, a.lower_tail, a.log_p);
    if (sd == 0) return std::isfinite(z) ? mean : z;
    return mean + sd * z;
  } catch (const tavolimbra::InvalidArgument&) {
    return nan;
  }
}

// The standard t's pt, qt and dt (mean 0, scale 1, one finite df) over the whole vector by the
// core's array form, which prepares the constants of df once; tells whether it applied.
// The values are those of element(), to the bit.
bool standard_t(const Arguments& a, R_xlen_t n, double* out, bool* produced_nan) {
  if ((a.function != pt && a.function != dt && !(a.function == qt && !a.log_p)) || a.ndf != 1 ||
      a.nmean != 1 || a.nsd != 1 || a.mean[0] != 0 || a.sd[0] != 1 || std::isnan(a.df[0]) ||
      std::isinf(a.df[0]))
    return false;
  using F = tavolimbra::StudentFunction;
  F f;
  if (a.function == dt)
    f = a.log_p ? F::log_pdf : F::pdf;
  else if (a.function == qt)
    f = a.lower_tail ? F::quantile : F::isf;
  else if (a.log_p)
    f = a.lower_tail ? F::log_cdf : F::log_sf;
  else
    f = a.lower_tail ? F::cdf : F::sf;
  // With one df, mean and sd the result has the length of x: nothing to recycle.
  std::copy(a.x, a.x + n, out);
  tavolimbra::student_t(f, std::span<const double>(out, static_cast<std::size_t>(n)), a.df[0],
                        std::span<double>(out, static_cast<std::size_t>(n)));
  for (R_xlen_t i = 0; i < n; ++i) {
    const double x = a.x[i];
    if (ISNA(x))
      out[i] = NA_REAL;
    else if (std::isnan(x))
      out[i] = R_NaN;
    else if (std::isnan(out[i]))
      *produced_nan = true;
  }
  return true;
}

// Fills out[0, n) and tells whether a NaN came from arguments that were not NaN.
bool evaluate(const Arguments& a, R_xlen_t n, double* out) {
  bool produced_nan = false;
  if (standard_t(a, n, out, &produced_nan)) return produced_nan;
  for (R_xlen_t i = 0; i < n; ++i) {
    const double x = a.x[i % a.nx];
    const double nu = a.df[i % a.ndf];
    const double mean = a.mean[i % a.nmean];
    const double sd = a.sd[i % a.nsd];
    if (ISNA(x) || ISNA(nu) || ISNA(mean) || ISNA(sd)) {
      out[i] = NA_REAL;
    } else if (std::isnan(x) || std::isnan(nu) || std::isnan(mean) || std::isnan(sd)) {
      out[i] = R_NaN;
    } else {
      out[i] = element(a, x, nu, mean, sd);
      if (std::isnan(out[i])) produced_nan = true;
    }
  }
  return produced_nan;
}

void need_double(SEXP x, const char* name) {
  if (TYPEOF(x) != REALSXP) Rf_error("internal: '%s' must be a double vector", name);
}

}  // namespace

// which: 0 pnorm, 1 qnorm, 2 pt, 3 qt, 4 dnorm, 5 dt (log_p then the density's log); df is
// Inf for the normal ones. The result has the
// length of the longest argument (0 when any has length 0).
extern "C" SEXP tvr_univariate(SEXP which, SEXP x, SEXP df, SEXP mean, SEXP sd, SEXP lower_tail,
                               SEXP log_p) {
  need_double(x, "x");
  need_double(df, "df");
  need_double(mean, "mean");
  need_double(sd, "sd");
  const Arguments a{Rf_asInteger(which),
                    REAL(x),
                    XLENGTH(x),
                    REAL(df),
                    XLENGTH(df),
                    REAL(mean),
                    XLENGTH(mean),
                    REAL(sd),
                    XLENGTH(sd),
                    Rf_asLogical(lower_tail) == TRUE,
                    Rf_asLogical(log_p) == TRUE};
  R_xlen_t n = 0;
  if (a.nx > 0 && a.ndf > 0 && a.nmean > 0 && a.nsd > 0) {
    n = a.nx;
    for (R_xlen_t m : {a.ndf, a.nmean, a.nsd})
      if (m > n) n = m;
  }
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  const bool produced_nan = evaluate(a, n, REAL(out));
  if (produced_nan) Rf_warningcall(R_NilValue, "NaNs produced");
  UNPROTECT(1);
  return out;
}
