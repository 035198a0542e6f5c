# The functions of earlier versions, kept for their users as thin wrappers: the same
# arguments and result shapes (a status of 0 when the tolerance was met, 1 when the budget
# ran out, with a warning), computed by the functions above.

tv_normal_rect <- function(lower, upper, corr = NULL, sigma = NULL, mean = NULL,
                           maxcalls = 100000, abstol = 1e-6, reltol = 0) {
  p <- tv_pmvn(lower, upper, mean = mean, sigma = sigma, corr = corr, abstol = abstol,
               reltol = reltol, maxevals = maxcalls, method = "adaptive")
  old_result(p)
}

tv_t_rect <- function(lower, upper, nu, corr = NULL, sigma = NULL, mean = NULL,
                      maxcalls = 100000, abstol = 1e-6, reltol = 0) {
  p <- tv_pmvt(lower, upper, df = nu, mean = mean, sigma = sigma, corr = corr,
               abstol = abstol, reltol = reltol, maxevals = maxcalls, method = "adaptive")
  old_result(p)
}

old_status <- function(status) as.integer(status == "budget_exhausted")

old_result <- function(p) {
  structure(as.vector(p), error = attr(p, "error"), status = old_status(attr(p, "status")))
}

batch_arguments <- c("lower", "upper", "nu", "corr", "sigma", "mean", "maxcalls", "abstol",
                     "reltol")

tv_rect_batch <- function(problems, threads = 1L) {
  if (!is.list(problems) || is.data.frame(problems))
    stop("'problems' must be a list of problems, each a list of arguments", call. = FALSE)
  for (i in seq_along(problems)) {
    p <- problems[[i]]
    if (!is.list(p) || length(p) > 0L && is.null(names(p)))
      stop(sprintf("problem %d: must be a list of named arguments", i), call. = FALSE)
    unknown <- setdiff(names(p), batch_arguments)
    if (length(unknown) > 0L)
      stop(sprintf("problem %d: unknown argument '%s'", i, unknown[1L]), call. = FALSE)
  }
  field <- function(name, default = NULL)
    lapply(problems, function(p) if (is.null(p[[name]])) default else p[[name]])
  one <- function(name, default) {
    values <- field(name, default)
    for (i in seq_along(values))
      if (length(values[[i]]) != 1L)
        stop(sprintf("problem %d: '%s' must be a single number", i, name), call. = FALSE)
    vapply(values, numeric_argument, 0)
  }
  cov <- lapply(seq_along(problems), function(i) {
    p <- problems[[i]]
    tryCatch(covariance(p$sigma, p$corr), error = function(e)
      stop(sprintf("problem %d: %s", i, conditionMessage(e)), call. = FALSE))
  })
  vectors <- function(name) lapply(field(name), function(x)
    if (is.null(x)) NULL else numeric_argument(x))
  mean <- vectors("mean")
  lower <- vectors("lower")
  upper <- vectors("upper")
  for (i in seq_along(problems)) {
    n <- length(lower[[i]])
    if (length(mean[[i]]) == 1L && n > 1L) mean[[i]] <- rep(mean[[i]], n)
  }
  count <- length(problems)
  if (count == 0L) return(data.frame(value = numeric(0), error = numeric(0), status = integer(0)))
  res <- .Call(tvr_rectangles, lower, upper, cov, mean, one("nu", Inf), one("abstol", 1e-6),
               one("reltol", 0), one("maxcalls", 100000), "adaptive", NULL,
               whole_count(threads, "threads"), "problem", count, 0L,
               vapply(problems, function(p) is.null(p$sigma) && !is.null(p$corr), NA))
  status <- old_status(res$status)
  if (any(status == 1L, na.rm = TRUE))
    warning(sprintf(paste("%d of %d problems ran out of evaluations before the estimated",
                          "error met the tolerance (status 1)"), sum(status == 1L, na.rm = TRUE), count),
            call. = FALSE)
  data.frame(value = res$value, error = res$error, status = status)
}

tv_bivariate_normal <- function(lower, upper, rho) as.vector(tv_pbvn(lower, upper, rho))

tv_bivariate_t <- function(lower, upper, rho, nu) as.vector(tv_pbvt(lower, upper, rho, nu))

tv_normal_cdf <- function(q) tv_pnorm(q)

tv_normal_quantile <- function(p) tv_qnorm(p)

tv_t_cdf <- function(q, nu) tv_pt(q, nu)

tv_t_quantile <- function(p, nu) tv_qt(p, nu)
