# The univariate normal and t distribution functions and quantiles, elementwise: NA in,
# NA out; the quantiles are -Inf and Inf at 0 and 1, and p outside [0, 1] is an error.

tv_normal_cdf <- function(q) {
  x <- check_numeric(q, "q")
  out <- rep(NA_real_, length(x))
  known <- !is.na(x)
  out[known] <- .Call(C_normal_cdf, x[known])
  shaped_like(keep_nan(out, x), q)
}

tv_normal_quantile <- function(p) {
  x <- check_probabilities(p)
  out <- rep(NA_real_, length(x))
  inside <- !is.na(x) & x > 0 & x < 1
  out[inside] <- .Call(C_normal_quantile, x[inside])
  out[!is.na(x) & x == 0] <- -Inf
  out[!is.na(x) & x == 1] <- Inf
  shaped_like(keep_nan(out, x), p)
}

tv_t_cdf <- function(q, nu) {
  nu <- check_nu_values(nu)
  n <- common_length(q, nu)
  qq <- rep_len(check_numeric(q, "q"), n)
  nn <- rep_len(nu, n)
  out <- rep(NA_real_, n)
  finite <- !is.na(qq) & !is.na(nn) & is.finite(nn)
  normal <- !is.na(qq) & !is.na(nn) & nn == Inf
  out[finite] <- .Call(C_t_cdf, as.integer(nn[finite]), qq[finite])
  out[normal] <- .Call(C_normal_cdf, qq[normal])
  shaped_like(keep_nan(out, qq), if (length(q) == n) q else nu)
}

tv_t_quantile <- function(p, nu) {
  nu <- check_nu_values(nu)
  n <- common_length(p, nu)
  pp <- rep_len(check_probabilities(p), n)
  nn <- rep_len(nu, n)
  out <- rep(NA_real_, n)
  known <- !is.na(pp) & !is.na(nn)
  inside <- known & pp > 0 & pp < 1
  finite <- inside & is.finite(nn)
  normal <- inside & nn == Inf
  out[finite] <- .Call(C_t_quantile, as.integer(nn[finite]), pp[finite])
  out[normal] <- .Call(C_normal_quantile, pp[normal])
  out[known & pp == 0] <- -Inf
  out[known & pp == 1] <- Inf
  shaped_like(keep_nan(out, pp), if (length(p) == n) p else nu)
}

# Numeric values of any shape as a plain double vector (callers restore the shape).
check_numeric <- function(x, name) {
  if (!is.numeric(x)) fail(sprintf("'%s' must be numeric", name))
  as.double(x)
}

check_probabilities <- function(p) {
  p <- check_numeric(p, "p")
  if (any(!is.na(p) & (p < 0 | p > 1))) fail("'p' must lie between 0 and 1")
  p
}

# NaN (not NA) in the argument gives NaN, as in base R.
keep_nan <- function(out, x) {
  out[is.nan(x)] <- NaN
  out
}
