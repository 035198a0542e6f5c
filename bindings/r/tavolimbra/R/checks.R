# Argument checks shared by the user functions. Each stops with a message that names the
# argument, so that no native routine is ever called with arrays of the wrong length or
# with values outside the library's domain.

max_dimension <- 20L
# nu enters the library as a 32-bit integer that grows by the variable's position there;
# the cost of the t routines grows linearly with nu, and nu = Inf gives the normal limit.
max_finite_nu <- 1e9
max_calls <- 2147483647

fail <- function(...) stop(..., call. = FALSE)

check_real_vector <- function(x, name) {
  if (!is.numeric(x) || !is.null(dim(x)) && length(dim(x)) > 1L)
    fail(sprintf("'%s' must be a numeric vector", name))
  as.double(x)
}

check_scalar <- function(x, name, minimum = -Inf) {
  if (!is.numeric(x) || length(x) != 1L || !is.finite(x) || x < minimum)
    fail(sprintf("'%s' must be a single finite number of at least %g", name, minimum))
  as.double(x)
}

is_whole <- function(x, lowest, highest) {
  is.finite(x) & x == floor(x) & x >= lowest & x <= highest
}

check_count <- function(x, name, lowest, highest) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is_whole(x, lowest, highest))
    fail(sprintf("'%s' must be a single whole number from %s to %s", name,
                 format(lowest, scientific = FALSE), format(highest, scientific = FALSE)))
  as.integer(x)
}

# One nu for a rectangle: a whole number from 1 to 1e9, or Inf (returned as Inf).
check_nu <- function(nu) {
  if (!is.numeric(nu) || length(nu) != 1L || is.na(nu) ||
      !(identical(as.double(nu), Inf) || is_whole(nu, 1, max_finite_nu)))
    fail("'nu' must be a single whole number from 1 to 1e9, or Inf")
  if (is.infinite(nu)) Inf else as.double(nu)
}

# Elementwise nu: whole numbers from 1 to 1e9, Inf, or NA (which gives NA).
check_nu_values <- function(nu) {
  if (!is.numeric(nu)) fail("'nu' must be numeric")
  nu <- as.double(nu)
  ok <- is.na(nu) | nu == Inf | is_whole(nu, 1, max_finite_nu)
  if (!all(ok)) fail("'nu' must hold whole numbers from 1 to 1e9, Inf or NA")
  nu
}

check_limits <- function(lower, upper) {
  lower <- check_real_vector(lower, "lower")
  upper <- check_real_vector(upper, "upper")
  if (length(lower) != length(upper))
    fail(sprintf("'lower' and 'upper' must have the same length (%d and %d)",
                 length(lower), length(upper)))
  n <- length(lower)
  if (n < 1L || n > max_dimension)
    fail(sprintf("the dimension (length of 'lower' and 'upper') must be from 1 to %d, not %d",
                 max_dimension, n))
  if (anyNA(lower)) fail("'lower' contains NA or NaN")
  if (anyNA(upper)) fail("'upper' contains NA or NaN")
  if (any(lower > upper)) {
    i <- which(lower > upper)[1L]
    fail(sprintf("'lower' must not exceed 'upper' (lower[%d] = %g > upper[%d] = %g)",
                 i, lower[i], i, upper[i]))
  }
  list(lower = lower, upper = upper)
}

check_square <- function(m, name, n) {
  if (!is.matrix(m) || !is.numeric(m))
    fail(sprintf("'%s' must be a numeric matrix", name))
  if (nrow(m) != n || ncol(m) != n)
    fail(sprintf("'%s' must be a %d x %d matrix, not %d x %d", name, n, n, nrow(m), ncol(m)))
  if (any(!is.finite(m))) fail(sprintf("'%s' contains NA, NaN or infinite entries", name))
  m <- matrix(as.double(m), n, n)
  if (max(abs(m - t(m))) > 1e-12 * max(1, abs(m)))
    fail(sprintf("'%s' must be symmetric", name))
  m
}

check_semidefinite <- function(corr, name) {
  n <- nrow(corr)
  if (n > 1L) {
    smallest <- min(eigen(corr, symmetric = TRUE, only.values = TRUE)$values)
    if (smallest < -1e-10 * n)
      fail(sprintf("'%s' must be positive semi-definite (smallest eigenvalue %.3g)", name,
                   smallest))
  }
}

check_correlation <- function(corr, n) {
  if (is.null(corr)) return(diag(n))
  corr <- check_square(corr, "corr", n)
  if (max(abs(diag(corr) - 1)) > 1e-12) fail("'corr' must have a unit diagonal")
  if (max(abs(corr)) > 1 + 1e-12) fail("'corr' must have entries between -1 and 1")
  check_semidefinite(corr, "corr")
  corr
}

# The standardised problem: limits shifted by mean and scaled by the standard deviations of
# sigma, and the correlation matrix.
standardise <- function(lower, upper, corr, sigma, mean) {
  n <- length(lower)
  if (!is.null(corr) && !is.null(sigma)) fail("give either 'corr' or 'sigma', not both")
  if (is.null(mean)) {
    mean <- rep(0, n)
  } else {
    mean <- check_real_vector(mean, "mean")
    if (length(mean) == 1L) mean <- rep(mean, n)
    if (length(mean) != n)
      fail(sprintf("'mean' must have length 1 or %d, not %d", n, length(mean)))
    if (any(!is.finite(mean))) fail("'mean' must be finite")
  }
  if (is.null(sigma))
    return(list(lower = lower - mean, upper = upper - mean, corr = check_correlation(corr, n)))
  sigma <- check_square(sigma, "sigma", n)
  if (any(diag(sigma) <= 0)) fail("'sigma' must have a positive diagonal")
  sd <- sqrt(diag(sigma))
  corr <- sigma / outer(sd, sd)
  corr <- (corr + t(corr)) / 2
  diag(corr) <- 1
  check_semidefinite(corr, "sigma")
  list(lower = (lower - mean) / sd, upper = (upper - mean) / sd, corr = corr)
}

# Limit kinds: -1 both infinite, 0 upper only, 1 lower only, 2 both finite.
limit_kinds <- function(lower, upper) {
  has_lower <- is.finite(lower)
  has_upper <- is.finite(upper)
  as.integer(ifelse(has_lower, ifelse(has_upper, 2L, 1L), ifelse(has_upper, 0L, -1L)))
}

# The strictly lower triangle row by row: (2,1), (3,1), (3,2), (4,1), ...
packed_correlations <- function(corr) t(corr)[upper.tri(corr)]

# Common length of elementwise arguments: each has length 1 or the longest length.
common_length <- function(...) {
  lengths <- vapply(list(...), length, 1L)
  if (any(lengths == 0L)) return(0L)
  n <- max(lengths)
  if (any(lengths != 1L & lengths != n))
    fail(sprintf("arguments of lengths %s cannot be recycled to a common length",
                 paste(lengths, collapse = ", ")))
  n
}

# Copies the dimensions and names of x onto out when their lengths agree.
shaped_like <- function(out, x) {
  if (length(out) == length(x)) {
    dim(out) <- dim(x)
    dimnames(out) <- dimnames(x)
    if (is.null(dim(x))) names(out) <- names(x)
  }
  out
}
