# Bivariate rectangles against the mpmath table of bindings/reference and closed forms, one
# per row with recycling; the core's refusals name the row.

test_that("bivariate probabilities match the reference within their error bound", {
  tab <- reference_table("host_bivariate.csv")
  for (family in c("normal", "t")) {
    r <- tab[tab$family == family, ]
    lower <- cbind(r$l1, r$l2)
    upper <- cbind(r$u1, r$u2)
    got <- if (family == "normal") tv_pbvn(lower, upper, r$rho)
           else tv_pbvt(lower, upper, r$rho, df = r$nu)
    expect_within_budget(abs(got - r$value), 1e-15, r, paste("bivariate", family))
    # The error attribute bounds the true error.
    expect_within_budget(abs(got - r$value) - attr(got, "error"), 0, r,
                         paste("bivariate", family, "error bound"))
    expect_identical(attr(got, "status"), rep("converged", nrow(r)))
    # Row by row gives the same numbers as the vectorised call.
    one <- vapply(seq_len(nrow(r)), function(i) {
      if (family == "normal") tv_pbvn(lower[i, ], upper[i, ], r$rho[i])
      else tv_pbvt(lower[i, ], upper[i, ], r$rho[i], df = r$nu[i])
    }, 0)
    expect_identical(as.vector(got), one)
  }
})

test_that("quadrants, complements, recycling and df = Inf", {
  rho <- c(-0.5, 0, 0.5)
  quadrant <- 0.25 + asin(rho) / (2 * pi)
  expect_equal(as.vector(tv_pbvn(c(-Inf, -Inf), c(0, 0), rho)), quadrant, tolerance = 1e-15)
  # The orthant value is the same for every elliptical law.
  expect_equal(as.vector(tv_pbvt(c(-Inf, -Inf), c(0, 0), rho, df = 3)), quadrant,
               tolerance = 1e-15)
  expect_equal(as.vector(tv_pbvn(c(-Inf, -Inf), c(0, 0), rho, lower.tail = FALSE)),
               1 - quadrant, tolerance = 1e-15)
  expect_equal(as.vector(tv_pbvn(c(-Inf, -Inf), c(0, 0), rho, log.p = TRUE)), log(quadrant),
               tolerance = 1e-15)
  lower <- rbind(c(-1, -Inf), c(0, 0.5))
  upper <- c(2, 1)
  got <- tv_pbvt(lower, upper, rho = 0.3, df = c(4, Inf))
  expect_identical(as.vector(got),
                   c(tv_pbvt(c(-1, -Inf), upper, 0.3, df = 4), tv_pbvn(c(0, 0.5), upper, 0.3)))
  expect_identical(lengths(attributes(got)[c("error", "status", "evaluations", "method")]),
                   c(error = 2L, status = 2L, evaluations = 2L, method = 2L))
  # Empty intervals: exactly 0.
  expect_identical(as.vector(tv_pbvn(c(1, 0), c(0, 1), 0.2)), 0)
  expect_identical(as.vector(tv_pbvt(c(0, 1), c(1, 1), 0.2, df = 3)), 0)
})

test_that("refused arguments are errors with the core's message and the row", {
  expect_error(tv_pbvn(c(0, 0), c(1, 1), 1.5), "rho")
  expect_error(tv_pbvn(rbind(c(0, 0), c(0, 0)), c(1, 1), c(0.5, NaN)), "^row 2: .*rho")
  expect_error(tv_pbvt(c(0, 0), c(1, 1), 0.5, df = 0), "df must be positive")
  # lower.tail = FALSE: the core's complement, exact for a single finite limit.
  expect_equal(as.vector(tv_pbvn(c(-Inf, -Inf), c(10, Inf), 0.5, lower.tail = FALSE)),
               tv_pnorm(-10), tolerance = 1e-15)
  expect_error(tv_pbvn(c(0, 0), c(1, NaN), 0.5), "upper[2] is NaN", fixed = TRUE)
  # NA (not NaN) is a missing value: NA for its row, the others computed.
  got <- tv_pbvn(rbind(x = c(0, NA), y = c(0, 0)), c(1, 1), 0.5)
  expect_identical(names(got), c("x", "y"))
  expect_identical(is.na(as.vector(got)), c(TRUE, FALSE))
  expect_error(tv_pbvn(c(0, 0, 0), c(1, 1, 1), 0.5), "matrices with 2 columns")
  expect_error(tv_pbvn(matrix(0, 3, 2), matrix(1, 2, 2), 0.5), "cannot be recycled")
})
