# Conversions shared by the user functions: R values into the shapes the native entry points
# read (double vectors and matrices, one problem per row), and the native results into R
# vectors with attributes. Every check of values is the core's; these only shape arguments.

numeric_argument <- function(x) {
  if (!is.numeric(x) && !is.logical(x))
    stop("non-numeric argument to mathematical function", call. = FALSE)
  as.double(x)
}

# A switch read as base R reads lower.tail and log.p: the first element as a logical, where
# numbers count as their truth (0 is FALSE) and NA as TRUE.
flag <- function(x, name) {
  if ((!is.logical(x) && !is.numeric(x)) || length(x) == 0L)
    stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
  v <- as.logical(x[[1L]])
  is.na(v) || v
}

# A matrix (one problem per row) stays as it is; a vector is one problem, a single number
# the same limit for each of the n variables.
as_rows <- function(x, name, n) {
  if (!is.numeric(x) && !is.logical(x)) stop(sprintf("'%s' must be numeric", name), call. = FALSE)
  if (is.matrix(x)) {
    storage.mode(x) <- "double"
    return(x)
  }
  x <- as.double(x)
  if (length(x) == 1L && n > 1L) x <- rep(x, n)
  matrix(x, nrow = 1L)
}

# The covariance (or scale) matrix from 'sigma' or 'corr' (a correlation matrix is a
# covariance with a unit diagonal, which the core checks); NULL for the identity. A single
# number is a 1 x 1 matrix.
covariance <- function(sigma, corr) {
  if (!is.null(sigma) && !is.null(corr))
    stop("give 'sigma' or 'corr', not both", call. = FALSE)
  m <- if (is.null(sigma)) corr else sigma
  if (is.null(m)) return(NULL)
  name <- if (is.null(sigma)) "corr" else "sigma"
  if (!is.numeric(m)) stop(sprintf("'%s' must be a numeric matrix", name), call. = FALSE)
  if (!is.matrix(m)) {
    if (length(m) != 1L) stop(sprintf("'%s' must be a numeric matrix", name), call. = FALSE)
    m <- matrix(m, 1L, 1L)
  }
  storage.mode(m) <- "double"
  m
}

# The number of variables: the columns of a limit matrix, else the length of the limits
# (when either is more than one number), else of the mean, else the matrix's order. The limits
# decide before the mean, so that a mean of another length is the core's complaint about the
# mean.
dimension <- function(lower, upper, mean, cov) {
  for (x in list(lower, upper, mean)) if (is.matrix(x)) return(ncol(x))
  limits <- max(length(lower), length(upper))
  if (limits > 1L) return(limits)
  max(limits, length(mean), if (is.null(cov)) 0L else nrow(cov))
}

# The common number of rows of arguments that have 1 or that many rows (or entries); the
# arguments are named (NULL for one that is absent), and a message names those that differ.
common_rows <- function(...) {
  counts <- unlist(list(...))
  if (any(counts == 0L)) return(0L)
  rows <- max(counts)
  bad <- counts != 1L & counts != rows
  if (any(bad)) {
    stop(sprintf(paste("arguments cannot be recycled to a common number of rows: %s",
                       "(each must have 1 or %d)"),
                 paste(sprintf("'%s' has %d", names(counts), counts)[counts != 1L],
                       collapse = ", "), rows), call. = FALSE)
  }
  rows
}

whole_count <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < 0 || x != floor(x))
    stop(sprintf("'%s' must be a whole number, 0 or more", name), call. = FALSE)
  as.integer(x)
}

seed_value <- function(seed) {
  if (is.null(seed)) return(NULL)
  if (!is.numeric(seed) || length(seed) != 1L)
    stop("'seed' must be a single whole number", call. = FALSE)
  as.double(seed)
}

# Values with the attributes "error", "status", "evaluations" and "method", or their
# logarithms (the error then relative, on the log scale).
probabilities <- function(res, log.p, names = NULL) {
  value <- res$value
  error <- res$error
  if (log.p) {
    error <- error / value
    value <- log(value)
  }
  names(value) <- names
  structure(value, error = error, status = res$status, evaluations = res$evaluations,
            method = res$method)
}

# One warning for the problems whose budget ran out before the error met the tolerance.
warn_budget <- function(status) {
  spent <- sum(status == "budget_exhausted", na.rm = TRUE)
  if (spent > 0L)
    warning(sprintf(paste("%d of %d probabilities ran out of evaluations (maxevals) before",
                          "the estimated error met the tolerance"), spent, length(status)),
            call. = FALSE)
}

# The core's default options (abstol, reltol, maxevals, max_threads): the defaults of every
# signature of the package.
tv_defaults <- function() .Call(tvr_defaults)
