# Values against the high-precision tables of bindings/reference (host_reference.py); each
# test states its budget and names the worst row when it fails.

eps <- 2^-52

test_that("univariate functions match the reference within their budgets", {
  tab <- reference_table("host_univariate.csv")
  rows <- function(f) tab[tab$`function` == f, ]

  r <- rows("normal_cdf")
  # A few rounding errors of the value and of the argument, which the tail magnifies.
  err <- abs(tv_normal_cdf(r$x) - r$value) / (eps * (r$value + abs(r$x) * r$density))
  expect_within_budget(err, 4, r, "normal cdf (in rounding units)")

  r <- rows("normal_quantile")
  err <- abs(tv_normal_quantile(r$x) - r$value) / pmax(abs(r$value), 1e-300)
  err[r$value == 0] <- abs(tv_normal_quantile(r$x[r$value == 0]))
  expect_within_budget(err, 1e-14, r, "normal quantile (relative)")

  r <- rows("t_cdf")
  expect_within_budget(abs(tv_t_cdf(r$x, r$nu) - r$value), 2e-15, r, "t cdf (absolute)")

  r <- rows("t_quantile")
  # The quantile's error carried into p by the density: a few ulps of 1.
  err <- abs(tv_t_quantile(r$x, r$nu) - r$value) * r$density
  expect_within_budget(err, 1e-15, r, "t quantile (in p)")
})

test_that("univariate functions are elementwise, recycle nu and keep the shape", {
  tab <- reference_table("host_univariate.csv")
  r <- tab[tab$`function` == "t_cdf", ]
  x <- matrix(r$x, ncol = 2)
  got <- tv_t_cdf(x, r$nu)
  expect_equal(dim(got), dim(x))
  expect_identical(as.vector(got), vapply(seq_along(r$x),
                                          function(i) tv_t_cdf(r$x[i], r$nu[i]), 0))
  expect_identical(tv_t_cdf(c(a = -1, b = 2), 3), c(a = tv_t_cdf(-1, 3), b = tv_t_cdf(2, 3)))
  expect_identical(tv_t_quantile(0.9, c(3, Inf)), c(tv_t_quantile(0.9, 3),
                                                    tv_normal_quantile(0.9)))
})

test_that("bivariate probabilities match the reference to 1e-15", {
  tab <- reference_table("host_bivariate.csv")
  for (family in c("normal", "t")) {
    r <- tab[tab$family == family, ]
    lower <- cbind(r$l1, r$l2)
    upper <- cbind(r$u1, r$u2)
    got <- if (family == "normal") tv_bivariate_normal(lower, upper, r$rho)
           else tv_bivariate_t(lower, upper, r$rho, r$nu)
    expect_within_budget(abs(got - r$value), 1e-15, r, paste("bivariate", family))
    # Row by row gives the same numbers as the vectorised call.
    one <- vapply(seq_len(nrow(r)), function(i) {
      if (family == "normal") tv_bivariate_normal(lower[i, ], upper[i, ], r$rho[i])
      else tv_bivariate_t(lower[i, ], upper[i, ], r$rho[i], r$nu[i])
    }, 0)
    expect_identical(got, one)
  }
  expect_equal(tv_bivariate_normal(c(-Inf, -Inf), c(0, 0), c(-0.5, 0, 0.5)),
               0.25 + asin(c(-0.5, 0, 0.5)) / (2 * pi), tolerance = 1e-15)
  expect_identical(tv_bivariate_t(c(-1, -Inf), c(2, 0.5), 0.3, Inf),
                   tv_bivariate_normal(c(-1, -Inf), c(2, 0.5), 0.3))
})

test_that("rectangle probabilities meet the requested tolerance against the reference", {
  tab <- reference_table("host_multivariate.csv", c("lower", "upper", "corr"))
  got <- lapply(seq_len(nrow(tab)), function(i) reference_rectangle(tab[i, ]))
  tol <- vapply(seq_len(nrow(tab)), function(i) rectangle_tolerance(tab[i, ]), 0)
  value <- vapply(got, as.numeric, 0)
  # Budget: the requested absolute tolerance, met by the value and claimed by the estimate.
  expect_within_budget(abs(value - tab$value) / tol, 1, tab, "rectangle (in tolerances)")
  expect_identical(vapply(got, attr, 0L, "status"), rep(0L, nrow(tab)))
  expect_true(all(vapply(got, attr, 0, "error") <= tol))
})

test_that("the covariance-and-mean form gives the standardised probability", {
  tab <- reference_table("host_multivariate.csv", c("lower", "upper", "corr"))
  d <- c(0.5, 2, 4, 1, 0.25)
  mean <- c(1, -3, 0.5, 0, 10)
  for (family in c("normal", "t")) {
    r <- tab[tab$family == family & tab$n == 5, ][1, ]
    corr <- unpack_correlation(numbers(r$corr), 5)
    sigma <- corr * outer(d, d)
    lower <- mean + d * numbers(r$lower)
    upper <- mean + d * numbers(r$upper)
    got <- if (family == "normal")
      tv_normal_rect(lower, upper, sigma = sigma, mean = mean, abstol = 1e-6)
    else tv_t_rect(lower, upper, r$nu, sigma = sigma, mean = mean, abstol = 1e-6)
    expect_identical(attr(got, "status"), 0L)
    expect_lte(abs(got - r$value), 1e-6)
    expect_equal(as.numeric(got), as.numeric(reference_rectangle(r)), tolerance = 1e-12)
  }
})

test_that("empty, unbounded and infinite-nu rectangles", {
  corr <- matrix(c(1, 0.5, 0.5, 1), 2)
  expect_identical(tv_normal_rect(c(Inf, 0), c(Inf, 1), corr),
                   structure(0, error = 0, status = 0L))
  expect_identical(tv_t_rect(c(-Inf, -Inf), c(Inf, Inf), 3, corr),
                   structure(1, error = 0, status = 0L))
  expect_identical(tv_t_rect(c(-1, -Inf), c(1, 2), Inf, corr),
                   tv_normal_rect(c(-1, -Inf), c(1, 2), corr))
})

test_that("a singular correlation gives the lower-dimensional probability", {
  # X1 = X2 exactly: the checks accept the semi-definite matrix (its smallest eigenvalue
  # rounds to about -2e-16), and the orthant is that of (X1, X3): 1/4 + asin(1/2)/(2 pi).
  corr <- matrix(c(1, 1, 0.5, 1, 1, 0.5, 0.5, 0.5, 1), 3)
  for (p in list(tv_normal_rect(rep(-Inf, 3), c(0, 0, 0), corr),
                 tv_t_rect(rep(-Inf, 3), c(0, 0, 0), 4, corr))) {
    expect_identical(attr(p, "status"), 0L)
    expect_lte(abs(p - 1 / 3), 1e-6)
  }
  # Two variables at correlation 1: P(X <= 0, X <= 1) = 1/2.
  expect_equal(as.numeric(tv_normal_rect(c(-Inf, -Inf), c(0, 1), matrix(1, 2, 2))), 0.5,
               tolerance = 1e-15)
  expect_equal(as.numeric(tv_t_rect(c(-Inf, -Inf), c(0, 1), 4, matrix(1, 2, 2))), 0.5,
               tolerance = 1e-15)
})
