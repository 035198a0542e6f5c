# Gradients against closed forms and central differences of values accurate to 1e-15 (two
# variables are answered directly), in both shapes: one rectangle and one per row.

test_that("independent variables: products of univariate terms", {
  lower <- c(-1, -Inf, 0.5)
  upper <- c(2, 0.3, Inf)
  f <- tv_pnorm(upper) - tv_pnorm(lower)
  g <- tv_pmvn_grad(lower, upper, sigma = diag(3))
  expect_equal(as.vector(g$value), prod(f), tolerance = 1e-12)
  others <- prod(f) / f
  expect_equal(g$upper, ifelse(is.finite(upper), dnorm(upper), 0) * others, tolerance = 1e-10)
  expect_equal(g$lower, -ifelse(is.finite(lower), dnorm(lower), 0) * others, tolerance = 1e-10)
  expect_equal(g$mean, -(g$lower + g$upper), tolerance = 1e-12)
  expect_false(g$undefined)
  expect_identical(dim(g$sigma), c(3L, 3L))
  expect_identical(lengths(g$error), c(lower = 3L, upper = 3L, mean = 3L, sigma = 9L))
})

test_that("trivariate orthant: the derivative along a correlation is 1/(4 pi sqrt(1 - r^2))", {
  r <- c(0.5, -0.25, 0.375)  # (2, 1), (3, 1), (3, 2)
  corr <- diag(3)
  corr[lower.tri(corr)] <- r
  corr <- corr + t(corr) - diag(3)
  g <- tv_pmvn_grad(-Inf, c(0, 0, 0), sigma = corr, abstol = 1e-8)
  # Sigma_ij and Sigma_ji each carry half the derivative along the correlation.
  along <- 2 * g$sigma[lower.tri(g$sigma)]
  expect_equal(along, 1 / (4 * pi * sqrt(1 - r^2)), tolerance = 1e-6)
  expect_equal(g$sigma, t(g$sigma), tolerance = 1e-12)
})

# Central differences of f at x along direction d.
central <- function(f, x, d, h = 1e-5) (f(x + h * d) - f(x - h * d)) / (2 * h)

test_that("limits, mean and matrix derivatives match central differences", {
  sigma <- matrix(c(2, 0.6, 0.6, 0.5), 2)
  mean <- c(0.3, -0.2)
  lower <- c(-1, -0.5)
  upper <- c(1.5, 0.75)
  for (df in c(Inf, 5)) {
    p <- function(lower = c(-1, -0.5), upper = c(1.5, 0.75), mean = c(0.3, -0.2),
                  sigma = matrix(c(2, 0.6, 0.6, 0.5), 2)) {
      as.vector(if (is.finite(df)) tv_pmvt(lower, upper, df = df, mean = mean, sigma = sigma)
                else tv_pmvn(lower, upper, mean = mean, sigma = sigma))
    }
    g <- if (is.finite(df)) tv_pmvt_grad(lower, upper, df = df, mean = mean, sigma = sigma)
         else tv_pmvn_grad(lower, upper, mean = mean, sigma = sigma)
    info <- paste("df", df)
    for (i in 1:2) {
      e <- c(0, 0)
      e[i] <- 1
      expect_equal(g$lower[i], central(function(x) p(lower = x), lower, e), tolerance = 1e-7,
                   info = info)
      expect_equal(g$upper[i], central(function(x) p(upper = x), upper, e), tolerance = 1e-7,
                   info = info)
      expect_equal(g$mean[i], central(function(x) p(mean = x), mean, e), tolerance = 1e-7,
                   info = info)
    }
    # Any symmetric change of the matrix: the sum of the entries' derivatives times it.
    for (d in list(matrix(c(1, 0, 0, 0), 2), matrix(c(0, 1, 1, 0), 2), matrix(c(0.3, -1, -1, 2), 2))) {
      expect_equal(sum(g$sigma * d), central(function(x) p(sigma = x), sigma, d),
                   tolerance = 1e-6, info = info)
    }
  }
})

test_that("one row per rectangle gives each rectangle's own gradient", {
  corr <- matrix(0.5, 3, 3)
  diag(corr) <- 1
  lower <- rbind(c(-1, -Inf, 0.5), c(-2, -1, -1))
  upper <- rbind(c(1, 1.5, Inf), c(1, 1, 2))
  g <- tv_pmvt_grad(lower, upper, df = 4, sigma = corr)
  expect_identical(dim(g$lower), c(2L, 3L))
  expect_identical(dim(g$sigma), c(2L, 3L, 3L))
  for (i in 1:2) {
    one <- tv_pmvt_grad(lower[i, ], upper[i, ], df = 4, sigma = corr)
    expect_identical(as.vector(g$value)[i], as.vector(one$value))
    expect_identical(g$upper[i, ], one$upper)
    expect_identical(g$sigma[i, , ], one$sigma)
    expect_identical(g$error$lower[i, ], one$error$lower)
  }
})

test_that("a singular matrix has no matrix derivative: NaN and the undefined flag", {
  g <- tv_pmvn_grad(c(-1, -1), c(1, 2), sigma = matrix(1, 2, 2))
  expect_true(g$undefined)
  expect_true(all(is.nan(g$sigma)))
  expect_error(tv_pmvn_grad(c(0, NaN), c(1, 1)), "lower[2] is NaN", fixed = TRUE)
  # NA gives NA derivatives; the variables' names label them.
  g <- tv_pmvn_grad(c(a = 0, b = NA), c(1, 1))
  expect_true(is.na(g$value) && all(is.na(g$upper)) && all(is.na(g$sigma)))
  g <- tv_pmvn_grad(c(a = -1, b = -1), c(1, 2), corr = matrix(c(1, 0.3, 0.3, 1), 2))
  expect_identical(names(g$upper), c("a", "b"))
  expect_identical(dimnames(g$sigma), list(c("a", "b"), c("a", "b")))
})
