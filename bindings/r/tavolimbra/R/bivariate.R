# Bivariate normal and t rectangle probabilities, one per row of two-column limit matrices
# (a vector of 2 is one rectangle), with the rule's error bound as an attribute.

tv_pbvn <- function(lower = c(-Inf, -Inf), upper = c(Inf, Inf), rho = 0, lower.tail = TRUE,
                    log.p = FALSE) {
  bivariate(lower, upper, rho, NULL, lower.tail, log.p)
}

tv_pbvt <- function(lower = c(-Inf, -Inf), upper = c(Inf, Inf), rho = 0, df,
                    lower.tail = TRUE, log.p = FALSE) {
  bivariate(lower, upper, rho, numeric_argument(df), lower.tail, log.p)
}

bivariate <- function(lower, upper, rho, df, lower.tail, log.p) {
  lower <- as_rows(lower, "lower", 2L)
  upper <- as_rows(upper, "upper", 2L)
  for (m in list(lower = lower, upper = upper))
    if (ncol(m) != 2L)
      stop("'lower' and 'upper' must be vectors of 2 or matrices with 2 columns",
           call. = FALSE)
  rho <- numeric_argument(rho)
  lower.tail <- flag(lower.tail, "lower.tail")
  log.p <- flag(log.p, "log.p")
  common_rows(lower = nrow(lower), upper = nrow(upper), rho = length(rho),
              df = if (!is.null(df)) length(df))
  names <- rownames(lower)
  if (is.null(names)) names <- rownames(upper)
  probabilities(.Call(tvr_bivariate, lower, upper, rho, df, !lower.tail), log.p, names)
}
