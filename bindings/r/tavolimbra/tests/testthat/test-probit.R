# examples/probit_optim.R, small: the analytic score agrees with central differences of the
# log-likelihood, and optim() with it converges to the maximum, where the score vanishes.

test_that("the probit example's score matches differences and optim converges with it", {
  path <- test_path("probit_optim.R")
  skip_if_not(file.exists(path), "examples/probit_optim.R is not next to the tests")
  example <- new.env()
  sys.source(path, envir = example)
  data <- example$simulate(400)
  expect_identical(sum(data$counts), 400)
  par <- c(0.2, -0.1, 0.3, 0.2)
  score <- example$negative_score(par, data)
  h <- 1e-5
  numeric_score <- vapply(seq_along(par), function(k) {
    step <- replace(numeric(4), k, h)
    (example$negative_log_likelihood(par + step, data) -
       example$negative_log_likelihood(par - step, data)) / (2 * h)
  }, 0)
  expect_equal(score, numeric_score, tolerance = 1e-5)
  result <- example$fit(data)
  expect_identical(result$convergence, 0L)
  expect_lt(max(abs(example$negative_score(result$par, data))), 1e-5)
  # The maximum lies near the simulated parameters (400 observations: within 0.25).
  expect_lt(max(abs(c(result$par[1:3], tanh(result$par[4])) - c(0.3, -0.2, 0.5, 0.4))), 0.25)
})
