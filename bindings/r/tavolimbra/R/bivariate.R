# Bivariate normal and t rectangle probabilities, one per row: lower and upper are vectors
# of 2 or matrices with 2 columns, rho (and nu) one value per row or one for all rows. The
# library's two-variable routines take finite limits on each variable, so a variable free on
# both sides leaves the other's univariate probability, computed here.

tv_bivariate_normal <- function(lower, upper, rho) {
  bivariate_probability(lower, upper, rho, Inf)
}

tv_bivariate_t <- function(lower, upper, rho, nu) {
  bivariate_probability(lower, upper, rho, check_nu_values(nu))
}

as_rows <- function(x, name) {
  if (!is.numeric(x)) fail(sprintf("'%s' must be numeric", name))
  if (is.null(dim(x))) {
    if (length(x) != 2L)
      fail(sprintf("'%s' must be a vector of 2 or a matrix with 2 columns", name))
    x <- matrix(x, 1L, 2L)
  }
  if (length(dim(x)) != 2L || ncol(x) != 2L)
    fail(sprintf("'%s' must be a vector of 2 or a matrix with 2 columns", name))
  matrix(as.double(x), ncol = 2L)
}

bivariate_probability <- function(lower, upper, rho, nu) {
  lower <- as_rows(lower, "lower")
  upper <- as_rows(upper, "upper")
  if (!is.numeric(rho)) fail("'rho' must be numeric")
  rho <- as.double(rho)
  if (any(!is.na(rho) & abs(rho) > 1)) fail("'rho' must lie between -1 and 1")
  rows <- common_length(lower[, 1L], upper[, 1L], rho, nu)
  pick <- function(m) m[rep_len(seq_len(nrow(m)), rows), , drop = FALSE]
  lower <- pick(lower)
  upper <- pick(upper)
  rho <- rep_len(rho, rows)
  nu <- rep_len(nu, rows)
  if (any(lower > upper, na.rm = TRUE)) fail("'lower' must not exceed 'upper'")

  out <- rep(NA_real_, rows)
  known <- !is.na(rowSums(lower)) & !is.na(rowSums(upper)) & !is.na(rho) & !is.na(nu)
  empty <- known & (lower[, 1L] == Inf | lower[, 2L] == Inf |
                    upper[, 1L] == -Inf | upper[, 2L] == -Inf)
  out[empty] <- 0
  todo <- known & !empty
  k1 <- limit_kinds(lower[, 1L], upper[, 1L])
  k2 <- limit_kinds(lower[, 2L], upper[, 2L])
  out[todo & k1 < 0 & k2 < 0] <- 1
  only1 <- todo & k1 >= 0 & k2 < 0
  only2 <- todo & k1 < 0 & k2 >= 0
  out[only1] <- interval(lower[only1, 1L], upper[only1, 1L], nu[only1])
  out[only2] <- interval(lower[only2, 2L], upper[only2, 2L], nu[only2])

  both <- todo & k1 >= 0 & k2 >= 0
  if (any(both)) {
    # Row-major pairs (variable 1, variable 2) per row; infinite limits are never read.
    lo <- as.vector(t(lower[both, , drop = FALSE]))
    hi <- as.vector(t(upper[both, , drop = FALSE]))
    lo[!is.finite(lo)] <- 0
    hi[!is.finite(hi)] <- 0
    kinds <- as.vector(rbind(k1[both], k2[both]))
    r <- rho[both]
    dof <- nu[both]
    normal <- dof == Inf
    value <- numeric(length(r))
    pairs <- function(sel) rep(sel, each = 2L)
    if (any(normal))
      value[normal] <- .Call(C_bivariate_normal, lo[pairs(normal)], hi[pairs(normal)],
                             kinds[pairs(normal)], r[normal])
    if (any(!normal))
      value[!normal] <- .Call(C_bivariate_t, as.integer(dof[!normal]), lo[pairs(!normal)],
                              hi[pairs(!normal)], kinds[pairs(!normal)], r[!normal])
    out[both] <- value
  }
  out
}

# P(lo <= X <= hi) for one t variable with nu degrees of freedom (Inf: normal), without
# cancellation in the upper tail.
interval <- function(lo, hi, nu) {
  cdf <- function(x) tv_t_cdf(x, nu)
  ifelse(lo > 0, cdf(-lo) - cdf(-hi), cdf(hi) - cdf(lo))
}
