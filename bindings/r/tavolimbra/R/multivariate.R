# Multivariate normal and t probabilities over rectangles: one rectangle per row of the limit
# matrices (a vector is one rectangle), computed by the core, on a pool of threads when there
# are several, with the error estimate, status, evaluations and method as attributes.

tv_pmvn <- function(lower = -Inf, upper = Inf, mean = 0, sigma = NULL, corr = NULL,
                    lower.tail = TRUE, log.p = FALSE, abstol = 1e-6, reltol = 0,
                    maxevals = 1e6, method = c("auto", "adaptive", "lattice"), seed = NULL,
                    threads = 1L) {
  rectangles(lower, upper, mean, sigma, corr, NULL, lower.tail, log.p, abstol, reltol,
             maxevals, match.arg(method), seed, threads)
}

tv_pmvt <- function(lower = -Inf, upper = Inf, df, mean = 0, sigma = NULL, corr = NULL,
                    lower.tail = TRUE, log.p = FALSE, abstol = 1e-6, reltol = 0,
                    maxevals = 1e6, method = c("auto", "adaptive", "lattice"), seed = NULL,
                    threads = 1L) {
  rectangles(lower, upper, mean, sigma, corr, numeric_argument(df), lower.tail, log.p, abstol,
             reltol, maxevals, match.arg(method), seed, threads)
}

rectangles <- function(lower, upper, mean, sigma, corr, df, lower.tail, log.p, abstol, reltol,
                       maxevals, method, seed, threads) {
  cov <- covariance(sigma, corr)
  n <- dimension(lower, upper, mean, cov)
  lower <- as_rows(lower, "lower", n)
  upper <- as_rows(upper, "upper", n)
  if (!is.null(mean)) mean <- as_rows(mean, "mean", n)
  abstol <- numeric_argument(abstol)
  reltol <- numeric_argument(reltol)
  maxevals <- numeric_argument(maxevals)
  flag(lower.tail, "lower.tail")
  flag(log.p, "log.p")
  rows <- common_rows(nrow(lower), nrow(upper), if (!is.null(mean)) nrow(mean),
                      if (!is.null(df)) length(df),
                      length(abstol), length(reltol), length(maxevals))
  res <- .Call(tvr_rectangles, lower, upper, cov, mean, df, abstol, reltol, maxevals, method,
               seed_value(seed), whole_count(threads, "threads"), "row", rows)
  warn_budget(res$status)
  names <- rownames(lower)
  if (is.null(names)) names <- rownames(upper)
  probabilities(res, lower.tail, log.p, names)
}
