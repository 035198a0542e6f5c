# The univariate normal and t densities, distribution functions and quantiles in the shape of
# base R's dnorm, pnorm, qnorm, dt, pt and qt: vectorised with recycling, lower.tail, log.p
# and log. The core computes every value with full relative accuracy in both tails.

tv_dnorm <- function(x, mean = 0, sd = 1, log = FALSE) {
  elementwise(4L, x, Inf, mean, sd, TRUE, log, list(x, mean, sd))
}

tv_pnorm <- function(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE) {
  elementwise(0L, q, Inf, mean, sd, lower.tail, log.p, list(q, mean, sd))
}

tv_qnorm <- function(p, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE) {
  elementwise(1L, p, Inf, mean, sd, lower.tail, log.p, list(p, mean, sd))
}

tv_dt <- function(x, df, log = FALSE) {
  elementwise(5L, x, df, 0, 1, TRUE, log, list(x, df))
}

tv_pt <- function(q, df, lower.tail = TRUE, log.p = FALSE) {
  elementwise(2L, q, df, 0, 1, lower.tail, log.p, list(q, df))
}

tv_qt <- function(p, df, lower.tail = TRUE, log.p = FALSE) {
  elementwise(3L, p, df, 0, 1, lower.tail, log.p, list(p, df))
}

# The result keeps the attributes (dimensions, names) of the first argument that has the
# result's length, as base R's functions do.
elementwise <- function(which, x, df, mean, sd, lower.tail, log.p, arguments) {
  out <- .Call(tvr_univariate, which, numeric_argument(x), numeric_argument(df),
               numeric_argument(mean), numeric_argument(sd), flag(lower.tail, "lower.tail"),
               flag(log.p, if (which >= 4L) "log" else "log.p"))
  for (a in arguments) {
    if (length(a) == length(out)) {
      if (!is.null(attributes(a)) && !is.factor(a)) attributes(out) <- attributes(a)
      break
    }
  }
  out
}
