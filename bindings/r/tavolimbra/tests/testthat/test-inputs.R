# Bad input stops with a message naming the argument, before any native call; missing
# values propagate through the elementwise functions.

corr2 <- matrix(c(1, 0.5, 0.5, 1), 2)

test_that("bad input to the rectangle functions is an error naming the argument", {
  cases <- list(
    list(quote(tv_normal_rect(c(0, 0), 1, corr2)), "same length"),
    list(quote(tv_normal_rect(numeric(0), numeric(0))), "dimension"),
    list(quote(tv_normal_rect(rep(0, 21), rep(1, 21))), "dimension"),
    list(quote(tv_normal_rect(matrix(0, 2, 2), matrix(1, 2, 2))),
         "'lower' must be a numeric"),
    list(quote(tv_normal_rect(c("a", "b"), c(1, 1))), "'lower' must be a numeric"),
    list(quote(tv_normal_rect(c(NA, 0), c(1, 1), corr2)), "'lower' contains NA"),
    list(quote(tv_normal_rect(c(0, 0), c(1, NaN), corr2)), "'upper' contains NA"),
    list(quote(tv_normal_rect(c(0, 2), c(1, 1), corr2)), "lower\\[2\\] = 2 > upper"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), diag(3))), "'corr' must be a 2 x 2"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), c(1, 0.5, 0.5, 1))),
         "'corr' must be a numeric matrix"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), matrix(c(1, 0.5, 0.4, 1), 2))), "symmetric"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), matrix(c(2, 0.5, 0.5, 1), 2))), "unit diagonal"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), matrix(c(1, 1.5, 1.5, 1), 2))), "between -1 and 1"),
    list(quote(tv_normal_rect(rep(0, 3), rep(1, 3),
                              matrix(c(1, .9, -.9, .9, 1, .9, -.9, .9, 1), 3))),
         "'corr' must be positive semi-definite"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), matrix(c(1, NA, NA, 1), 2))), "'corr' contains NA"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), corr2, sigma = corr2)), "not both"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), sigma = diag(c(0, 1)))), "positive diagonal"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), sigma = matrix(c(1, 3, 3, 4), 2))),
         "'sigma' must be positive semi-definite"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), sigma = corr2, mean = 1:3)),
         "'mean' must have length 1 or 2"),
    list(quote(tv_normal_rect(c(0, 0), c(1, 1), sigma = corr2, mean = c(0, NA))),
         "'mean' must be finite"),
    list(quote(tv_normal_rect(0, 1, maxcalls = 0)), "'maxcalls' must be a single whole number"),
    list(quote(tv_normal_rect(0, 1, maxcalls = 10.5)), "'maxcalls' must be a single whole number"),
    list(quote(tv_normal_rect(0, 1, maxcalls = 2^31)), "'maxcalls' must be a single whole number"),
    list(quote(tv_normal_rect(0, 1, maxcalls = c(100, 200))), "'maxcalls' must be a single"),
    list(quote(tv_normal_rect(0, 1, abstol = -1e-3)), "'abstol' must be a single finite number"),
    list(quote(tv_normal_rect(0, 1, reltol = NA)), "'reltol' must be a single finite number"),
    list(quote(tv_t_rect(0, 1)), "'nu' is missing"),
    list(quote(tv_t_rect(0, 1, nu = 0)), "'nu' must be a single whole number"),
    list(quote(tv_t_rect(0, 1, nu = 2.5)), "'nu' must be a single whole number"),
    list(quote(tv_t_rect(0, 1, nu = NA)), "'nu' must be a single whole number"),
    list(quote(tv_t_rect(0, 1, nu = -Inf)), "'nu' must be a single whole number"),
    list(quote(tv_t_rect(0, 1, nu = c(3, 4))), "'nu' must be a single whole number")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("bad input to the elementwise functions is an error naming the argument", {
  cases <- list(
    list(quote(tv_normal_quantile(c(0.5, 1.5))), "'p' must lie between 0 and 1"),
    list(quote(tv_t_quantile(-0.1, 3)), "'p' must lie between 0 and 1"),
    list(quote(tv_normal_cdf("x")), "'q' must be numeric"),
    list(quote(tv_t_cdf(1, c(3, 0.5))), "'nu' must hold whole numbers"),
    list(quote(tv_t_cdf(1:3, 1:2)), "cannot be recycled"),
    list(quote(tv_bivariate_normal(c(0, 0, 0), c(1, 1, 1), 0.5)), "'lower' must be a vector of 2"),
    list(quote(tv_bivariate_normal(c(0, 0), c(1, 1), 1.5)), "'rho' must lie between"),
    list(quote(tv_bivariate_normal(matrix(0, 3, 2), matrix(1, 2, 2), 0.5)), "cannot be recycled"),
    list(quote(tv_bivariate_t(c(0, 2), c(1, 1), 0.5, 3)), "'lower' must not exceed 'upper'"),
    list(quote(tv_bivariate_t(c(0, 0), c(1, 1), 0.5, 0)), "'nu' must hold whole numbers")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("a budget below one rule application is an error, a spent one a warning", {
  corr3 <- matrix(0.5, 3, 3); diag(corr3) <- 1
  expect_error(tv_normal_rect(rep(-1, 3), rep(1, 3), corr3, maxcalls = 1),
               "'maxcalls' = 1 is below one application")
  corr6 <- matrix(0.3, 6, 6); diag(corr6) <- 1
  lower <- rep(-1, 6)
  upper <- c(1, 2, 0.5, 1.5, 1, 3)
  expect_warning(rough <- tv_t_rect(lower, upper, 4, corr6, maxcalls = 200, abstol = 1e-12),
                 "ran out")
  expect_identical(attr(rough, "status"), 1L)
  fine <- tv_t_rect(lower, upper, 4, corr6, abstol = 1e-5, maxcalls = 200000)
  expect_identical(attr(fine, "status"), 0L)
  expect_lte(abs(rough - fine), max(10 * attr(rough, "error"), 1e-3))
  expect_no_warning(tv_normal_rect(lower, upper, corr6))
})

test_that("missing values propagate and the ends of (0, 1) are infinite", {
  expect_identical(tv_normal_cdf(c(0, NA, NaN)), c(0.5, NA, NaN))
  expect_identical(tv_t_cdf(c(NA, 1), c(3, NA)), c(NA_real_, NA_real_))
  expect_identical(tv_normal_quantile(c(0, 1, NA)), c(-Inf, Inf, NA))
  expect_identical(tv_t_quantile(c(0, 1), c(1, 7)), c(-Inf, Inf))
  expect_identical(tv_t_cdf(c(-Inf, Inf), 5), c(0, 1))
  expect_identical(tv_bivariate_normal(rbind(c(NA, 0), c(0, 0)), rbind(c(1, 1), c(1, 1)),
                                       c(0.5, NA)), c(NA_real_, NA_real_))
  expect_identical(tv_bivariate_t(c(Inf, 0), c(Inf, 1), 0.2, 4), 0)
})

test_that("a variable free on both sides leaves the other one's probability", {
  expect_equal(tv_bivariate_normal(c(-Inf, -1), c(Inf, 2), 0.7),
               tv_normal_cdf(2) - tv_normal_cdf(-1), tolerance = 1e-15)
  expect_equal(tv_bivariate_t(c(0.5, -Inf), c(Inf, Inf), -0.4, 3), 1 - tv_t_cdf(0.5, 3),
               tolerance = 1e-15)
  expect_identical(tv_bivariate_t(c(-Inf, -Inf), c(Inf, Inf), 0.1, 3), 1)
})
