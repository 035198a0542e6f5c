# Factor models by their loadings: the probabilities of the matrix they stand for, the
# closed form 1/(n + 1) of equal correlations 1/2, and the refusals.

test_that("loadings give the probabilities of their covariance matrix", {
  load <- cbind(c(0.6, -0.5, 0.4, 0.3), c(0.2, 0.1, -0.3, 0.5))
  uniq <- c(1, 2, 0.5, 0.8)
  sigma <- load %*% t(load) + diag(uniq)
  lower <- rbind(c(-1, -Inf, -2, -1), c(-0.5, -1, -Inf, -2))
  upper <- rbind(c(1, 0.5, Inf, 2), c(2, 1, 1, Inf))
  for (k in 1:2) {
    l <- load[, seq_len(k), drop = FALSE]
    s <- l %*% t(l) + diag(uniq)
    f <- tv_pmvn(lower, upper, loadings = l, uniquenesses = uniq, abstol = 1e-10)
    d <- tv_pmvn(lower, upper, sigma = s, abstol = 1e-7, method = "lattice")
    expect_equal(attr(f, "method"), rep("direct", 2))
    expect_true(all(attr(f, "error") <= 1e-10))
    expect_true(all(abs(f - d) <= 3 * attr(d, "error") + 1e-10))
  }
  # t with one factor, a row of limits against the scale matrix, and the complement.
  t1 <- tv_pmvt(lower[1, ], upper[1, ], df = 4.5, loadings = load[, 1], uniquenesses = uniq,
                abstol = 1e-9)
  s1 <- load[, 1] %*% t(load[, 1]) + diag(uniq)
  expect_lte(abs(t1 - tv_pmvt(lower[1, ], upper[1, ], df = 4.5, sigma = s1, abstol = 1e-6,
                              method = "lattice")), 1e-5)
  q <- tv_pmvn(lower[1, ], upper[1, ], loadings = load[, 1], uniquenesses = uniq,
               lower.tail = FALSE, abstol = 1e-10)
  p <- tv_pmvn(lower[1, ], upper[1, ], loadings = load[, 1], uniquenesses = uniq,
               abstol = 1e-10)
  expect_lte(abs(q - (1 - p)), 1e-9)
})

test_that("equal correlations of many variables need no matrix", {
  n <- 1000
  p <- tv_pmvn(-Inf, rep(0, n), loadings = rep(sqrt(0.5), n), uniquenesses = 0.5,
               abstol = 1e-10)
  expect_lte(abs(p - 1 / (n + 1)), 1e-10)
  # log P of a t factor model deep in its tail (about 4.2e-7): the factor integral on the
  # log scale, against the lattice driver on the matrix.
  l <- tv_pmvt(-Inf, rep(-40, 10), df = 3, loadings = rep(sqrt(0.5), 10), uniquenesses = 0.5,
               log.p = TRUE, abstol = 1e-6)
  corr <- matrix(0.5, 10, 10) + diag(0.5, 10)
  g <- tv_pmvt(-Inf, rep(-40, 10), df = 3, corr = corr, method = "lattice", abstol = 0,
               reltol = 1e-3)
  expect_lte(abs(l - log(g)), 3e-3)
  expect_equal(attr(l, "status"), "converged")
})

test_that("factor arguments are refused with the library's reasons", {
  expect_error(tv_pmvn(-Inf, c(0, 0), sigma = diag(2), loadings = c(1, 1), uniquenesses = 1),
               "not both")
  expect_error(tv_pmvn(-Inf, c(0, 0), loadings = c(1, 1), uniquenesses = c(1, -1)),
               "uniquenesses\\[1\\] is negative")
  expect_error(tv_pmvn(-Inf, c(0, 0), loadings = c(1, 1)), "uniquenesses has 0 entries")
})
