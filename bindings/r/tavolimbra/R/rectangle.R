# Multivariate normal and t probabilities over rectangles: checks, standardisation, limit
# kinds from the infinite limits, then one .C call of the library's driver, which takes
# every argument by reference.

tv_normal_rect <- function(lower, upper, corr = NULL, sigma = NULL, mean = NULL,
                           maxcalls = 100000, abstol = 1e-6, reltol = 0) {
  rectangle_probability(Inf, lower, upper, corr, sigma, mean, maxcalls, abstol, reltol)
}

tv_t_rect <- function(lower, upper, nu, corr = NULL, sigma = NULL, mean = NULL,
                      maxcalls = 100000, abstol = 1e-6, reltol = 0) {
  if (missing(nu)) fail("'nu' is missing")
  rectangle_probability(check_nu(nu), lower, upper, corr, sigma, mean, maxcalls, abstol,
                        reltol)
}

rectangle_probability <- function(nu, lower, upper, corr, sigma, mean, maxcalls, abstol,
                                  reltol) {
  limits <- check_limits(lower, upper)
  maxcalls <- check_count(maxcalls, "maxcalls", 1, max_calls)
  abstol <- check_scalar(abstol, "abstol", 0)
  reltol <- check_scalar(reltol, "reltol", 0)
  problem <- standardise(limits$lower, limits$upper, corr, sigma, mean)
  if (any(problem$lower == Inf) || any(problem$upper == -Inf))
    return(probability(0, 0, 0L))  # an empty interval
  run_driver(nu, problem$lower, problem$upper, problem$corr, maxcalls, abstol, reltol)
}

# The one place that calls a driver; arguments are checked and standardised.
run_driver <- function(nu, lower, upper, corr, maxcalls, abstol, reltol) {
  n <- length(lower)
  kinds <- limit_kinds(lower, upper)
  # Infinite limits are never read; .C refuses non-finite values, so they become 0.
  lower[!is.finite(lower)] <- 0
  upper[!is.finite(upper)] <- 0
  packed <- packed_correlations(corr)
  if (length(packed) == 0L) packed <- 0  # never read for n = 1; keeps a valid array
  common <- list(lower = lower, upper = upper, kinds = kinds, corr = as.double(packed),
                 maxcalls = maxcalls, abstol = abstol, reltol = reltol, errest = double(1),
                 value = double(1), status = integer(1))
  out <- if (is.infinite(nu)) {
    do.call(.C, c(list(C_sadmvn_, n = n), common))
  } else {
    do.call(.C, c(list(C_sadmvt_, n = n, nu = as.integer(nu)), common))
  }
  if (out$status == 2L)
    fail(sprintf(paste("'maxcalls' = %d is below one application of the cubature rule for",
                       "this problem; give a larger budget"), maxcalls))
  result <- probability(out$value, out$errest, out$status)
  if (out$status == 1L)
    warning(sprintf(paste("'maxcalls' = %d evaluations ran out before the estimated error",
                          "%.3g met the tolerance %.3g"), maxcalls, out$errest,
                    max(abstol, reltol * abs(out$value))), call. = FALSE)
  result
}

probability <- function(value, error, status) {
  structure(value, error = error, status = status)
}
