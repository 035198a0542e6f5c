# Many rectangle probabilities at once: each problem is checked and standardised as by
# tv_normal_rect and tv_t_rect, then one native call shares them among a pool of threads,
# each with its own state, and gives the results in the order of the problems.

batch_arguments <- c("lower", "upper", "nu", "corr", "sigma", "mean", "maxcalls", "abstol",
                     "reltol")

tv_rect_batch <- function(problems, threads = 1L) {
  if (!is.list(problems) || is.data.frame(problems))
    fail("'problems' must be a list of problems, each a list of arguments")
  threads <- check_count(threads, "threads", 0, 1024)
  count <- length(problems)
  prepared <- vector("list", count)
  for (i in seq_len(count)) {
    prepared[[i]] <- tryCatch(prepare_batch_problem(problems[[i]]), error = function(e)
      fail(sprintf("problem %d: %s", i, conditionMessage(e))))
  }
  value <- numeric(count)
  error <- numeric(count)
  status <- integer(count)
  native <- which(!vapply(prepared, function(p) p$empty, TRUE))
  if (length(native) > 0L) {
    p <- prepared[native]
    take <- function(name, as) as(unlist(lapply(p, `[[`, name), use.names = FALSE))
    out <- .Call(C_rectangle_batch, take("family", as.integer), take("n", as.integer),
                 take("nu", as.integer), take("lower", as.double), take("upper", as.double),
                 take("kinds", as.integer), take("corr", as.double),
                 take("maxcalls", as.integer), take("abstol", as.double),
                 take("reltol", as.double), threads)
    refused <- native[out[[3L]] == 2L]
    if (length(refused) > 0L)
      fail(sprintf(paste("problem %d: 'maxcalls' = %d is below one application of the",
                         "cubature rule for this problem; give a larger budget"),
                   refused[1L], prepared[[refused[1L]]]$maxcalls))
    value[native] <- out[[1L]]
    error[native] <- out[[2L]]
    status[native] <- out[[3L]]
  }
  if (any(status == 1L))
    warning(sprintf(paste("%d of %d problems ran out of evaluations before the estimated",
                          "error met the tolerance (status 1)"), sum(status == 1L), count),
            call. = FALSE)
  data.frame(value = value, error = error, status = status)
}

# The arguments of one driver call for a problem given as a list of arguments.
prepare_batch_problem <- function(p) {
  if (!is.list(p) || is.null(names(p)) && length(p) > 0L)
    fail("must be a list of named arguments")
  unknown <- setdiff(names(p), batch_arguments)
  if (length(unknown) > 0L) fail(sprintf("unknown argument '%s'", unknown[1L]))
  if (is.null(p$lower) || is.null(p$upper)) fail("'lower' and 'upper' are required")
  nu <- if (is.null(p$nu)) Inf else check_nu(p$nu)
  limits <- check_limits(p$lower, p$upper)
  maxcalls <- check_count(if (is.null(p$maxcalls)) 100000 else p$maxcalls, "maxcalls", 1,
                          max_calls)
  abstol <- check_scalar(if (is.null(p$abstol)) 1e-6 else p$abstol, "abstol", 0)
  reltol <- check_scalar(if (is.null(p$reltol)) 0 else p$reltol, "reltol", 0)
  problem <- standardise(limits$lower, limits$upper, p$corr, p$sigma, p$mean)
  lower <- problem$lower
  upper <- problem$upper
  kinds <- limit_kinds(lower, upper)
  # Infinite limits are never read; they travel as 0.
  lower[!is.finite(lower)] <- 0
  upper[!is.finite(upper)] <- 0
  list(empty = any(problem$lower == Inf) || any(problem$upper == -Inf),
       family = if (is.infinite(nu)) 0L else 1L, n = length(lower),
       nu = if (is.infinite(nu)) 0L else as.integer(nu), lower = lower, upper = upper,
       kinds = kinds, corr = packed_correlations(problem$corr), maxcalls = maxcalls,
       abstol = abstol, reltol = reltol)
}
