# The univariate normal and t distribution functions and quantiles in the shape of base R's
# pnorm, qnorm, pt and qt: vectorised with recycling, lower.tail and log.p. The core computes
# every value with full relative accuracy in both tails.

tv_pnorm <- function(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE) {
  elementwise(0L, q, Inf, mean, sd, lower.tail, log.p)
}

tv_qnorm <- function(p, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE) {
  elementwise(1L, p, Inf, mean, sd, lower.tail, log.p)
}

tv_pt <- function(q, df, lower.tail = TRUE, log.p = FALSE) {
  elementwise(2L, q, df, 0, 1, lower.tail, log.p)
}

tv_qt <- function(p, df, lower.tail = TRUE, log.p = FALSE) {
  elementwise(3L, p, df, 0, 1, lower.tail, log.p)
}

# The result keeps the attributes (dimensions, names) of the first argument when it has the
# result's length, as base R's functions do.
elementwise <- function(which, x, df, mean, sd, lower.tail, log.p) {
  out <- .Call(tvr_univariate, which, numeric_argument(x), numeric_argument(df),
               numeric_argument(mean), numeric_argument(sd), flag(lower.tail, "lower.tail"),
               flag(log.p, "log.p"))
  if (length(out) == length(x) && !is.null(attributes(x)) && !is.factor(x))
    attributes(out) <- attributes(x)
  out
}
