# The univariate functions against the mpmath tables of bindings/reference, their tails and
# logarithms against closed forms, and the conventions of base R's pnorm family.

eps <- 2^-52

test_that("values match the reference tables within their budgets", {
  tab <- reference_table("host_univariate.csv")
  rows <- function(f) tab[tab$`function` == f, ]
  df <- function(r) ifelse(r$nu == 0, Inf, r$nu)
  relative <- function(got, want) ifelse(want == 0, abs(got), abs(got - want) / abs(want))

  r <- rows("normal_cdf")
  # A few rounding errors of the value, and of the argument, which the lower tail magnifies
  # by |x| times the density over the value (about x^2).
  err <- abs(tv_pnorm(r$x) - r$value) / (eps * (r$value + abs(r$x) * r$density))
  expect_within_budget(err, 4, r, "normal cdf (in rounding units)")
  # The upper tail at -x is the same number: computed as a tail, not as 1 - cdf.
  err <- abs(tv_pnorm(-r$x, lower.tail = FALSE) - r$value) /
    (eps * (r$value + abs(r$x) * r$density))
  expect_within_budget(err, 4, r, "normal upper tail (in rounding units)")

  r <- rows("normal_quantile")
  expect_within_budget(relative(tv_qnorm(r$x), r$value), 4 * eps, r, "normal quantile")
  expect_within_budget(relative(tv_qnorm(r$x, lower.tail = FALSE), -r$value), 4 * eps, r,
                       "normal upper quantile")

  r <- rows("t_cdf")
  expect_within_budget(relative(tv_pt(r$x, df(r)), r$value), 8 * eps, r, "t cdf (relative)")
  expect_within_budget(relative(tv_pt(-r$x, df(r), lower.tail = FALSE), r$value), 8 * eps, r,
                       "t upper tail (relative)")
  # The logarithm to the same relative accuracy as the value, in absolute terms.
  expect_within_budget(abs(tv_pt(r$x, df(r), log.p = TRUE) - log(r$value)), 8 * eps, r,
                       "t log cdf (absolute)")

  r <- rows("t_quantile")
  expect_within_budget(relative(tv_qt(r$x, df(r)), r$value), 4 * eps, r, "t quantile")
})

test_that("tails and logarithms far beyond a double's range match closed forms", {
  # log Phi(x) for x -> -inf: -x^2/2 - log(-x) - log(2 pi)/2 + log(1 - 1/x^2 + 3/x^4 - ...),
  # whose next term, 15/x^6, is below 1e-28 at x = -1e5.
  x <- c(-1e5, -3e4)
  series <- -x^2 / 2 - log(-x) - log(2 * pi) / 2 + log1p(-1 / x^2 + 3 / x^4)
  expect_equal(tv_pnorm(x, log.p = TRUE), series, tolerance = 4 * eps)
  expect_equal(tv_pnorm(-x, lower.tail = FALSE, log.p = TRUE), series, tolerance = 4 * eps)
  # Cauchy (df = 1): P(T > x) = atan(1/x)/pi; df = 2: P(T > x) = 1/(s (s + x)), s = sqrt(2 + x^2).
  x <- c(0.5, 3, 1e3, 1e10, 1e150)
  expect_equal(tv_pt(x, 1, lower.tail = FALSE), atan(1 / x) / pi, tolerance = 8 * eps)
  expect_equal(tv_pt(-x, 1), atan(1 / x) / pi, tolerance = 8 * eps)
  s <- sqrt(2 + x[1:4]^2)
  expect_equal(tv_pt(x[1:4], 2, lower.tail = FALSE), 1 / (s * (s + x[1:4])),
               tolerance = 8 * eps)
  expect_equal(tv_pt(x[1:4], 2, lower.tail = FALSE, log.p = TRUE), -log(s * (s + x[1:4])),
               tolerance = 8 * eps)
  # Quantiles: df = 1 gives -cot(pi p) in the lower tail, df = 2 (2p - 1)/sqrt(2 p (1 - p)).
  p <- c(1e-300, 1e-20, 1e-5, 0.1, 0.4)
  expect_equal(tv_qt(p, 1), -1 / tan(pi * p), tolerance = 8 * eps)
  expect_equal(tv_qt(p, 1, lower.tail = FALSE), 1 / tan(pi * p), tolerance = 8 * eps)
  expect_equal(tv_qt(p, 2), (2 * p - 1) / sqrt(2 * p * (1 - p)), tolerance = 8 * eps)
  # A logarithmic p is the same quantile as its exponential.
  expect_identical(tv_qnorm(log(p), log.p = TRUE), tv_qnorm(exp(log(p))))
  expect_identical(tv_qt(log(p), 3, lower.tail = FALSE, log.p = TRUE), -tv_qt(exp(log(p)), 3))
})

test_that("location and scale, recycling and attributes follow base R", {
  q <- c(-3, -0.5, 0, 1.25, 4)
  expect_identical(tv_pnorm(q, mean = 2, sd = 4), tv_pnorm((q - 2) / 4))
  expect_identical(tv_qnorm(c(0.1, 0.9), mean = 10, sd = 2), 10 + 2 * tv_qnorm(c(0.1, 0.9)))
  # Every argument recycles to the longest; a matrix keeps its dimensions, a vector its names.
  got <- tv_pt(matrix(q[1:4], 2), df = c(1, 5))
  expect_identical(dim(got), c(2L, 2L))
  expect_identical(as.vector(got), c(tv_pt(-3, 1), tv_pt(-0.5, 5), tv_pt(0, 1), tv_pt(1.25, 5)))
  expect_identical(names(tv_pnorm(c(a = 1, b = 2))), c("a", "b"))
  # One df goes through the core's array form, several df element by element: the same bits,
  # NA and NaN kept apart.
  v <- c(NA, -40, -2.5, NaN, 0, 0.7, 9, Inf)
  for (df in c(0.5, 3, 30, 1e7)) {
    two <- c(df, df)
    expect_identical(tv_pt(v, df), tv_pt(v, two))
    expect_identical(tv_pt(v, df, lower.tail = FALSE, log.p = TRUE),
                     tv_pt(v, two, lower.tail = FALSE, log.p = TRUE))
    expect_identical(tv_dt(v, df), tv_dt(v, two))
    expect_identical(tv_dt(v, df, log = TRUE), tv_dt(v, two, log = TRUE))
    expect_identical(tv_qt(c(NA, 1e-300, 0.3, NaN, 0.5, 0.99, 1, 0), df, lower.tail = FALSE),
                     tv_qt(c(NA, 1e-300, 0.3, NaN, 0.5, 0.99, 1, 0), two, lower.tail = FALSE))
  }
  expect_identical(tv_pnorm(0, sd = c(1, 2, 3)), rep(0.5, 3))
  expect_length(tv_pnorm(numeric(0)), 0L)
  expect_length(tv_qt(0.5, df = numeric(0)), 0L)
  # sd = 0 is the point mass at the mean.
  expect_identical(tv_pnorm(c(0.9, 1, 1.1), mean = 1, sd = 0), c(0, 1, 1))
  expect_identical(tv_qnorm(c(0.3, 1), mean = 1, sd = 0), c(1, Inf))
  # The ends of (0, 1) and of the real line.
  expect_identical(tv_qnorm(c(0, 1)), c(-Inf, Inf))
  expect_identical(tv_qt(c(0, 1), 4), c(-Inf, Inf))
  expect_identical(tv_pt(c(-Inf, Inf), 4), c(0, 1))
  expect_identical(tv_pnorm(c(-Inf, Inf), log.p = TRUE), c(-Inf, 0))
  # df = Inf is the normal.
  expect_identical(tv_pt(q, Inf), tv_pnorm(q))
  expect_identical(tv_qt(0.975, Inf), tv_qnorm(0.975))
})

test_that("missing values propagate and arguments outside the domain give NaN with a warning", {
  expect_identical(tv_pnorm(c(0, NA, NaN)), c(0.5, NA, NaN))
  expect_identical(tv_pt(c(NA, 1), c(3, NA)), c(NA_real_, NA_real_))
  expect_no_warning(tv_qnorm(c(0.5, NA, NaN)))
  cases <- list(quote(tv_qnorm(c(0.5, 1.5))), quote(tv_qt(-0.1, 3)), quote(tv_pt(1, 0)),
                quote(tv_qt(0.5, -2)), quote(tv_pnorm(1, sd = -1)),
                quote(tv_qnorm(0.1, log.p = TRUE)))
  for (case in cases) {
    expect_warning(got <- eval(case), "NaNs produced", info = deparse(case))
    expect_true(is.nan(got[length(got)]), info = deparse(case))
  }
  expect_identical(suppressWarnings(tv_qnorm(c(0.5, 1.5))), c(0, NaN))
  expect_error(tv_pnorm("1"), "non-numeric argument")
  expect_error(tv_pnorm(1, lower.tail = "yes"), "'lower.tail' must be TRUE or FALSE")
})

test_that("quantiles from log p keep the tails where p underflows or rounds to 1", {
  # mpmath at 40 digits (tests/reference/core_univariate.py, rows log_quantile): the x with
  # log P(X <= x) = log_p.
  cases <- data.frame(
    df = c(Inf, Inf, Inf, 3, 30, 3, 1),
    log_p = c(-800, -1e-17, -2000, -800, -1e-20, -1e-17, -1e-20),
    x = c(-39.884694838256677568, 8.4937932241095980667, -63.165418608783609485,
          -6.6989811792315975733e+115, 22.658878371940183115, 4.795275720444198612e+5,
          3.18309886183790689e+19))
  got <- ifelse(is.infinite(cases$df), tv_qnorm(cases$log_p, log.p = TRUE),
                tv_qt(cases$log_p, cases$df, log.p = TRUE))
  # Deep in a t tail one rounding of log p moves the quantile by |log p| / df relative.
  condition <- pmax(4, abs(cases$log_p) / cases$df)
  expect_within_budget(abs(got - cases$x) / abs(cases$x) / (eps * condition), 1, cases,
                       "log.p quantile (in units of eps times the condition)")
  # The upper tail mirrors the lower one; a location and scale apply as for p.
  expect_identical(tv_qt(-800, 3, lower.tail = FALSE, log.p = TRUE),
                   -tv_qt(-800, 3, log.p = TRUE))
  expect_identical(tv_qnorm(-800, mean = 1, sd = 2, log.p = TRUE),
                   1 + 2 * tv_qnorm(-800, log.p = TRUE))
})

test_that("densities, switches and attributes follow base R's conventions", {
  x <- c(-40, -3, 0, 0.5, 7)
  expect_equal(tv_dnorm(x, mean = 1, sd = 2), dnorm(x, 1, 2), tolerance = 4 * eps)
  expect_equal(tv_dnorm(x, log = TRUE), -x^2 / 2 - log(2 * pi) / 2, tolerance = 4 * eps)
  for (df in c(0.5, 3, 1e6)) {
    expect_equal(tv_dt(x, df), dt(x, df), tolerance = 1e-13, info = df)
    expect_equal(tv_dt(x, df, log = TRUE), dt(x, df, log = TRUE), tolerance = 1e-13, info = df)
  }
  expect_identical(tv_dt(x, Inf), tv_dnorm(x))
  # Point masses and infinite scales: base R's limits.
  expect_identical(tv_dnorm(c(1, 2), mean = 1, sd = 0), c(Inf, 0))
  expect_identical(tv_dnorm(1, sd = Inf), 0)
  expect_identical(tv_pnorm(Inf, 0, Inf), 1)
  expect_identical(tv_pnorm(c(-1, 1), 0, Inf), c(0.5, 0.5))
  expect_warning(expect_true(is.nan(tv_pnorm(Inf, Inf))), "NaNs produced")
  # lower.tail and log.p read as base R reads them: 0 is FALSE, NA counts as TRUE.
  expect_identical(tv_pnorm(1, lower.tail = 0), tv_pnorm(1, lower.tail = FALSE))
  expect_identical(tv_pnorm(1, lower.tail = NA), tv_pnorm(1))
  expect_identical(tv_pt(1, 3, lower.tail = 0L, log.p = 1), tv_pt(1, 3, FALSE, TRUE))
  # Names come from the first argument of the result's length.
  expect_identical(names(tv_pnorm(1, mean = c(x = 0, y = 1))), c("x", "y"))
  expect_identical(names(tv_dt(c(a = 1), df = 3)), "a")
})
