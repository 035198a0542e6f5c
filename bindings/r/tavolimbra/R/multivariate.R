# Multivariate normal and t probabilities over rectangles: one rectangle per row of the limit
# matrices (a vector is one rectangle), computed by the core, on a pool of threads when there
# are several, with the error estimate, status, evaluations and method as attributes.

tv_pmvn <- function(lower = -Inf, upper = Inf, mean = 0, sigma = NULL, corr = NULL,
                    lower.tail = TRUE, log.p = FALSE, abstol = tv_defaults()$abstol,
                    reltol = tv_defaults()$reltol, maxevals = tv_defaults()$maxevals,
                    method = c("auto", "adaptive", "lattice"), seed = NULL,
                    threads = 1L, loadings = NULL, uniquenesses = NULL) {
  if (!is.null(loadings) || !is.null(uniquenesses))
    return(factor_rectangles(lower, upper, mean, sigma, corr, loadings, uniquenesses, NULL,
                             lower.tail, log.p, abstol, reltol, maxevals, match.arg(method),
                             seed))
  rectangles(lower, upper, mean, sigma, corr, NULL, lower.tail, log.p, abstol, reltol,
             maxevals, match.arg(method), seed, threads)
}

tv_pmvt <- function(lower = -Inf, upper = Inf, df, mean = 0, sigma = NULL, corr = NULL,
                    lower.tail = TRUE, log.p = FALSE, abstol = tv_defaults()$abstol,
                    reltol = tv_defaults()$reltol, maxevals = tv_defaults()$maxevals,
                    method = c("auto", "adaptive", "lattice"), seed = NULL,
                    threads = 1L, loadings = NULL, uniquenesses = NULL) {
  if (!is.null(loadings) || !is.null(uniquenesses))
    return(factor_rectangles(lower, upper, mean, sigma, corr, loadings, uniquenesses,
                             numeric_argument(df), lower.tail, log.p, abstol, reltol, maxevals,
                             match.arg(method), seed))
  rectangles(lower, upper, mean, sigma, corr, numeric_argument(df), lower.tail, log.p, abstol,
             reltol, maxevals, match.arg(method), seed, threads)
}

# A factor model cov = L L^T + diag(u): 'loadings' an n x k matrix (a vector: one factor),
# 'uniquenesses' n numbers (one: the same for all), one rectangle per row of the limits; no
# n x n matrix is formed. The options are one for all rows.
factor_rectangles <- function(lower, upper, mean, sigma, corr, loadings, uniquenesses, df,
                              lower.tail, log.p, abstol, reltol, maxevals, method, seed) {
  if (!is.null(sigma) || !is.null(corr))
    stop("give 'sigma' or 'corr', or 'loadings' and 'uniquenesses', not both", call. = FALSE)
  if (is.null(loadings)) loadings <- matrix(0, 0, 0)
  if (!is.numeric(loadings)) stop("'loadings' must be numeric", call. = FALSE)
  if (!is.matrix(loadings)) loadings <- matrix(loadings, ncol = 1L)
  n <- dimension(lower, upper, mean, NULL)
  if (n <= 1L) n <- nrow(loadings)
  lower <- as_rows(lower, "lower", n)
  upper <- as_rows(upper, "upper", n)
  if (!is.null(mean)) mean <- as_rows(mean, "mean", n)
  rows <- common_rows(lower = nrow(lower), upper = nrow(upper),
                      mean = if (!is.null(mean)) nrow(mean), df = if (!is.null(df)) length(df))
  recycle <- function(m) if (is.null(m) || nrow(m) == rows) m else m[rep_len(seq_len(nrow(m)), rows), , drop = FALSE]
  if (is.null(uniquenesses)) uniquenesses <- numeric(0)
  uniquenesses <- numeric_argument(uniquenesses)
  if (length(uniquenesses) == 1L && n > 1L) uniquenesses <- rep(uniquenesses, n)
  lower.tail <- flag(lower.tail, "lower.tail")
  log.p <- flag(log.p, "log.p")
  what <- if (!lower.tail) 3L else if (log.p) 1L else 0L
  # The core reads the loadings row by row.
  res <- .Call(tvr_factor, recycle(lower), recycle(upper), as.double(t(loadings)),
               uniquenesses, recycle(mean), df, numeric_argument(abstol)[1L],
               numeric_argument(reltol)[1L], numeric_argument(maxevals)[1L], method,
               seed_value(seed), what)
  names <- rownames(lower)
  if (is.null(names)) names <- rownames(upper)
  warn_budget(res$status)
  probabilities(res, log.p && what != 1L, names)
}

# what: 0 probabilities, 1 their logarithms (the core's log-probability estimator), 2 the
# gradients, 3 the complements 1 - P (the core's complement, exact where the rectangle
# factors: the complement of (-Inf, 10] is 7.6e-24).
rectangles <- function(lower, upper, mean, sigma, corr, df, lower.tail, log.p, abstol, reltol,
                       maxevals, method, seed, threads, what = NULL) {
  cov <- covariance(sigma, corr)
  n <- dimension(lower, upper, mean, cov)
  lower <- as_rows(lower, "lower", n)
  upper <- as_rows(upper, "upper", n)
  if (!is.null(mean)) mean <- as_rows(mean, "mean", n)
  abstol <- numeric_argument(abstol)
  reltol <- numeric_argument(reltol)
  maxevals <- numeric_argument(maxevals)
  lower.tail <- flag(lower.tail, "lower.tail")
  log.p <- flag(log.p, "log.p")
  if (is.null(what)) what <- if (!lower.tail) 3L else if (log.p) 1L else 0L
  rows <- common_rows(lower = nrow(lower), upper = nrow(upper),
                      mean = if (!is.null(mean)) nrow(mean), df = if (!is.null(df)) length(df),
                      abstol = length(abstol), reltol = length(reltol),
                      maxevals = length(maxevals))
  res <- .Call(tvr_rectangles, lower, upper, cov, mean, df, abstol, reltol, maxevals, method,
               seed_value(seed), whole_count(threads, "threads"), "row", rows, what,
               is.null(sigma) && !is.null(corr))
  names <- rownames(lower)
  if (is.null(names)) names <- rownames(upper)
  if (what == 2L) return(res)
  if (what == 1L) {
    warn_budget(res$result$status)
    return(probabilities(res$result, FALSE, names))
  }
  warn_budget(res$status)
  probabilities(res, log.p, names)
}

tv_pmvn_grad <- function(lower = -Inf, upper = Inf, mean = 0, sigma = NULL, corr = NULL,
                         abstol = tv_defaults()$abstol, reltol = tv_defaults()$reltol,
                         maxevals = tv_defaults()$maxevals,
                         method = c("auto", "adaptive", "lattice"), seed = NULL, threads = 1L) {
  gradients(lower, upper, mean, sigma, corr, NULL, abstol, reltol, maxevals, match.arg(method),
            seed, threads)
}

tv_pmvt_grad <- function(lower = -Inf, upper = Inf, df, mean = 0, sigma = NULL, corr = NULL,
                         abstol = tv_defaults()$abstol, reltol = tv_defaults()$reltol,
                         maxevals = tv_defaults()$maxevals,
                         method = c("auto", "adaptive", "lattice"), seed = NULL, threads = 1L) {
  gradients(lower, upper, mean, sigma, corr, numeric_argument(df), abstol, reltol, maxevals,
            match.arg(method), seed, threads)
}

# The probabilities and their derivatives: for one rectangle, vectors of n and an n x n
# matrix; for several, matrices with one row per rectangle and a rows x n x n array.
gradients <- function(lower, upper, mean, sigma, corr, df, abstol, reltol, maxevals, method,
                      seed, threads) {
  one <- !is.matrix(lower) && !is.matrix(upper) && !is.matrix(mean)
  res <- rectangles(lower, upper, mean, sigma, corr, df, TRUE, FALSE, abstol, reltol,
                    maxevals, method, seed, threads, what = 2L)
  warn_budget(res$result$status)
  value <- probabilities(res$result, FALSE)
  # The variables' names, from the first argument that has them, on every derivative.
  vars <- NULL
  for (x in list(upper, lower, mean))
    if (is.null(vars)) vars <- if (is.matrix(x)) colnames(x) else names(x)
  m <- if (is.null(sigma)) corr else sigma
  if (is.null(vars) && is.matrix(m)) vars <- rownames(m)
  named <- function(x) {
    if (is.null(vars) || length(vars) != dim(res$lower)[2L]) return(x)
    if (one) {
      if (is.matrix(x)) dimnames(x) <- list(vars, vars) else names(x) <- vars
    } else if (length(dim(x)) == 3L) {
      dimnames(x) <- list(NULL, vars, vars)
    } else {
      colnames(x) <- vars
    }
    x
  }
  part <- function(name) {
    x <- res[[name]]
    if (one) x <- if (length(dim(x)) == 3L) matrix(x, dim(x)[2L], dim(x)[3L]) else as.vector(x)
    named(x)
  }
  list(value = value, lower = part("lower"), upper = part("upper"), mean = part("mean"),
       sigma = part("cov"),
       error = list(lower = part("lower_error"), upper = part("upper_error"),
                    mean = part("mean_error"), sigma = part("cov_error")),
       undefined = res$undefined)
}
