# Rectangle probabilities: the shared reference table, a matrix of rectangles (one per row),
# complements, the covariance-and-mean form, and the core's messages for refused arguments.

corr3 <- matrix(0.5, 3, 3)
diag(corr3) <- 1

test_that("rectangle probabilities meet the requested tolerance against the reference", {
  tab <- reference_table("host_multivariate.csv", c("lower", "upper", "corr"))
  # The adaptive driver at 1e-6 (1e-4 beyond five variables), the lattice rule at 1e-4,
  # which it reaches within the default budget on every row.
  for (method in c("adaptive", "lattice")) {
    tol <- vapply(seq_len(nrow(tab)), function(i)
      if (method == "lattice") 1e-4 else rectangle_tolerance(tab[i, ]), 0)
    got <- lapply(seq_len(nrow(tab)), function(i)
      reference_rectangle(tab[i, ], method, tol[i]))
    value <- vapply(got, as.numeric, 0)
    # The requested absolute tolerance, met by the value and claimed by the estimate.
    expect_within_budget(abs(value - tab$value) / tol, 1, tab, paste(method, "(in tolerances)"))
    expect_identical(vapply(got, attr, "", "status"), rep("converged", nrow(tab)), info = method)
    expect_true(all(vapply(got, attr, 0, "error") <= tol), info = method)
    # The adaptive driver answers everything it is given; the lattice rule hands what needs
    # no integration (one variable, independent variables) to the direct answers.
    used <- vapply(got, attr, "", "method")
    allowed <- if (method == "adaptive") "adaptive" else c("lattice", "direct")
    expect_true(all(used %in% allowed), info = method)
    if (method == "lattice") expect_gt(sum(used == "lattice"), nrow(tab) / 2)
  }
})

test_that("a matrix of rectangles gives each row's own result, on any number of threads", {
  lower <- rbind(a = c(-1, -Inf, 0.5), b = rep(-Inf, 3), c = c(-2, -1, -1), d = c(0, 0, 0))
  upper <- rbind(c(1, 1.5, Inf), c(0, 0, 0), c(1, 1, 2), c(1, 1, 1))
  one <- lapply(seq_len(nrow(lower)), function(i)
    tv_pmvt(lower[i, ], upper[i, ], df = 4, corr = corr3))
  for (threads in c(1L, 3L, 0L)) {
    got <- tv_pmvt(lower, upper, df = 4, corr = corr3, threads = threads)
    expect_identical(names(got), c("a", "b", "c", "d"))
    expect_identical(unname(as.vector(got)), vapply(one, as.vector, 0), info = threads)
    for (a in c("error", "status", "evaluations", "method"))
      expect_identical(attr(got, a), unlist(lapply(one, attr, a)), info = paste(threads, a))
  }
  # A vector or a single number stands for every row; df and the options recycle too.
  got <- tv_pmvn(lower[2:3, ], 1, corr = corr3, abstol = c(1e-4, 1e-6))
  expect_identical(as.vector(got), c(tv_pmvn(lower[2, ], c(1, 1, 1), corr = corr3, abstol = 1e-4),
                                     tv_pmvn(lower[3, ], c(1, 1, 1), corr = corr3)))
  got <- tv_pmvt(lower[1, ], upper[1, ], df = c(3, Inf), corr = corr3)
  expect_identical(as.vector(got), c(tv_pmvt(lower[1, ], upper[1, ], df = 3, corr = corr3),
                                     tv_pmvn(lower[1, ], upper[1, ], corr = corr3)))
  expect_length(tv_pmvn(matrix(0, 0, 3), matrix(1, 0, 3)), 0L)
  expect_error(tv_pmvn(matrix(0, 3, 2), matrix(1, 2, 2)), "cannot be recycled")
})

test_that("the lattice rule's seed and threads reach the core", {
  corr <- matrix(0.4, 6, 6)
  diag(corr) <- 1
  lattice <- function(...) tv_pmvn(rep(-1, 6), c(1, 2, 0.5, 1.5, 1, 3), corr = corr,
                                   abstol = 1e-4, method = "lattice", ...)
  one <- lattice(seed = 7)
  expect_identical(attr(one, "method"), "lattice")
  # The same seed gives the same bits on any number of threads; another seed other shifts
  # (other bits) with an answer within the errors.
  expect_identical(lattice(seed = 7, threads = 4), one)
  other <- lattice(seed = 8)
  expect_false(identical(as.vector(other), as.vector(one)))
  expect_lte(abs(other - one), 3 * (attr(other, "error") + attr(one, "error")))
  expect_identical(lattice(), lattice(seed = NULL))
  expect_error(lattice(seed = -1), "seed must be a whole number")
})

test_that("complements, logarithms and the trivariate orthant formula", {
  # P(X <= 0) = 1/8 + (asin r12 + asin r13 + asin r23) / (4 pi) for any elliptical law.
  r <- c(0.5, -0.25, 0.375)
  corr <- diag(3)
  corr[lower.tri(corr)] <- r
  corr <- corr + t(corr) - diag(3)
  orthant <- 1 / 8 + sum(asin(r)) / (4 * pi)
  # The t orthant by the adaptive driver, which reaches 1e-8 in its budget (the automatic
  # choice takes the lattice rule for t in three variables).
  for (p in list(tv_pmvn(-Inf, rep(0, 3), corr = corr, abstol = 1e-8),
                 tv_pmvt(-Inf, rep(0, 3), df = 5, corr = corr, abstol = 1e-8,
                         method = "adaptive"))) {
    expect_lte(abs(p - orthant), 1e-8)
  }
  q <- tv_pmvn(-Inf, rep(0, 3), corr = corr, abstol = 1e-8, lower.tail = FALSE)
  expect_lte(abs(q - (1 - orthant)), 1e-8)
  # log.p = TRUE: the core's log-probability estimator, its tolerance on the log scale.
  l <- tv_pmvn(-Inf, rep(0, 3), corr = corr, abstol = 1e-4, log.p = TRUE)
  expect_identical(attr(l, "status"), "converged")
  expect_lte(attr(l, "error"), 1e-4)
  expect_lte(abs(l - log(orthant)), 1e-4)
  l <- tv_pmvn(-Inf, rep(0, 3), corr = corr, abstol = 1e-8, lower.tail = FALSE, log.p = TRUE)
  expect_lte(abs(l - log1p(-orthant)), 1e-8 / (1 - orthant))
  # lower.tail = FALSE is the core's complement, exact where the rectangle factors: one
  # variable, or uncorrelated normal variables (not 1 - P, which is 0 here).
  expect_equal(as.vector(tv_pmvn(-Inf, 10, lower.tail = FALSE)), tv_pnorm(-10), tolerance = 1e-15)
  expect_equal(as.vector(tv_pmvn(-Inf, 10, lower.tail = FALSE, log.p = TRUE)),
               tv_pnorm(-10, log.p = TRUE), tolerance = 1e-15)
  expect_equal(as.vector(tv_pmvn(c(-Inf, -Inf), c(9, 9), lower.tail = FALSE)),
               2 * tv_pnorm(-9) - tv_pnorm(-9)^2, tolerance = 1e-14)
  expect_equal(as.vector(tv_pmvt(-Inf, 1e3, df = 3, lower.tail = FALSE)),
               tv_pt(1e3, 3, lower.tail = FALSE), tolerance = 1e-14)
})

test_that("log.p reaches probabilities far below the smallest double", {
  # Independent variables: the sum of the marginal logarithms, exactly.
  l <- tv_pmvn(-Inf, c(-40, -30, -45), log.p = TRUE)
  expect_equal(as.vector(l), sum(tv_pnorm(c(-40, -30, -45), log.p = TRUE)), tolerance = 1e-14)
  # Positively correlated orthants lie between the product of the marginals (Slepian) and
  # the smallest marginal; P, about 1e-526, is far below any double.
  corr <- matrix(0.5, 3, 3)
  diag(corr) <- 1
  l <- tv_pmvn(-Inf, rep(-40, 3), corr = corr, abstol = 1e-3, log.p = TRUE)
  expect_true(is.finite(l))
  expect_gt(l, 3 * tv_pnorm(-40, log.p = TRUE))
  expect_lt(l, tv_pnorm(-40, log.p = TRUE))
  expect_lte(attr(l, "error"), 1e-3)
  # Where P is a double, the logarithm agrees with the probability run to a relative accuracy.
  l <- tv_pmvn(-Inf, rep(-3, 3), corr = corr, abstol = 1e-4, log.p = TRUE)
  p <- tv_pmvn(-Inf, rep(-3, 3), corr = corr, abstol = 0, reltol = 1e-6)
  expect_lte(abs(l - log(p)), 1e-4 + 1e-6)
})

test_that("a covariance and a mean give the standardised probability", {
  tab <- reference_table("host_multivariate.csv", c("lower", "upper", "corr"))
  d <- c(0.5, 2, 4, 1, 0.25)  # powers of 2: the standardised limits are the table's exactly
  mean <- c(1, -3, 0.5, 0, 10)
  for (family in c("normal", "t")) {
    r <- tab[tab$family == family & tab$n == 5, ][1, ]
    corr <- unpack_correlation(numbers(r$corr), 5)
    sigma <- corr * outer(d, d)
    lower <- mean + d * numbers(r$lower)
    upper <- mean + d * numbers(r$upper)
    got <- if (family == "normal")
      tv_pmvn(lower, upper, mean = mean, sigma = sigma, method = "adaptive")
    else tv_pmvt(lower, upper, df = r$nu, mean = mean, sigma = sigma, method = "adaptive")
    expect_identical(attr(got, "status"), "converged")
    expect_lte(abs(got - r$value), 1e-6)
    expect_identical(as.vector(got), as.vector(reference_rectangle(r)))
  }
})

test_that("empty, unbounded and infinite-df rectangles", {
  corr <- matrix(c(1, 0.5, 0.5, 1), 2)
  for (p in list(tv_pmvn(c(1, 0), c(0, 1), corr = corr), tv_pmvn(c(0, 0), c(0, 1), corr = corr),
                 tv_pmvt(c(Inf, 0), c(Inf, 1), df = 3, corr = corr))) {
    expect_identical(as.vector(p), 0)
    expect_identical(attr(p, "error"), 0)
    expect_identical(attr(p, "status"), "converged")
    expect_identical(attr(p, "method"), "direct")
  }
  expect_identical(as.vector(tv_pmvt(-Inf, Inf, df = 3, corr = corr)), 1)
  expect_identical(tv_pmvt(c(-1, -Inf, 0.5), c(1, 1.5, Inf), df = Inf, corr = corr3),
                   tv_pmvn(c(-1, -Inf, 0.5), c(1, 1.5, Inf), corr = corr3))
})

test_that("a spent budget warns and says so in the status", {
  corr6 <- matrix(0.3, 6, 6)
  diag(corr6) <- 1
  lower <- rep(-1, 6)
  upper <- c(1, 2, 0.5, 1.5, 1, 3)
  expect_warning(rough <- tv_pmvt(lower, upper, df = 4, corr = corr6, maxevals = 2000,
                                  abstol = 0, method = "adaptive"),
                 "1 of 1 probabilities ran out of evaluations")
  expect_identical(attr(rough, "status"), "budget_exhausted")
  expect_lte(attr(rough, "evaluations"), 2000)
  fine <- tv_pmvt(lower, upper, df = 4, corr = corr6, abstol = 1e-5, method = "adaptive")
  expect_identical(attr(fine, "status"), "converged")
  expect_lte(abs(rough - fine), max(10 * attr(rough, "error"), 1e-3))
})

test_that("refused arguments stop with the core's message", {
  corr2 <- matrix(c(1, 0.5, 0.5, 1), 2)
  cases <- list(
    list(quote(tv_pmvn(c(0, 0), c(1, 1, 1))), "lower and upper differ in length (2 and 3)"),
    list(quote(tv_pmvn(c(0, NaN), c(1, 1))), "lower[2] is NaN"),
    list(quote(tv_pmvn(c(0, 0), c(1, NaN))), "upper[2] is NaN"),
    list(quote(tv_pmvn(-Inf, c(0, 0), mean = c(0, 0, 0))), "mean has 3 entries (expected 2"),
    list(quote(tv_pmvn(c(0, 0), c(1, 1), corr = diag(3))), "corr has 9 entries (expected 4"),
    list(quote(tv_pmvn(c(0, 0), c(1, 1), sigma = diag(3))), "sigma has 9 entries (expected 4"),
    list(quote(tv_pmvn(c(0, 0), c(1, 1), sigma = matrix(c(1, 0.5, 0.4, 1), 2))),
         "sigma is not symmetric (sigma[2, 1] is 0.5, sigma[1, 2] is 0.4"),
    list(quote(tv_pmvn(rep(0, 3), rep(1, 3), corr = matrix(c(1, .9, -.9, .9, 1, .9, -.9, .9, 1), 3))),
         "corr is not positive semi-definite (pivot 3"),
    list(quote(tv_pmvn(c(0, 0), c(1, 1), sigma = matrix(c(1, NaN, NaN, 1), 2))),
         "sigma[1, 2] is NaN"),
    list(quote(tv_pmvn(c(0, 0), c(1, 1), mean = c(0, Inf))), "mean[2] is infinite"),
    list(quote(tv_pmvn(c(0, 0), c(1, 1), mean = 1:3)), "mean has 3 entries (expected 2"),
    list(quote(tv_pmvt(c(0, 0), c(1, 1), df = 0)), "df must be positive (got 0)"),
    list(quote(tv_pmvt(c(0, 0), c(1, 1), df = NaN)), "df is NaN"),
    list(quote(tv_pmvn(0, 1, abstol = NaN)), "abstol is NaN"),
    list(quote(tv_pmvn(0, 1, reltol = -1)), "reltol must not be negative"),
    list(quote(tv_pmvn(0, 1, maxevals = 0)), "maxevals must be at least 1"),
    list(quote(tv_pmvn(rbind(c(0, 0), c(0, NaN)), c(1, 1))), "row 2: lower[2] is NaN"),
    list(quote(tv_pmvn(matrix(0, 3, 2), matrix(1, 2, 2))),
         "cannot be recycled to a common number of rows: 'lower' has 3, 'upper' has 2"),
    list(quote(tv_pmvn(rbind(c(0, 0), c(0, 1)), 1, abstol = c(1e-6, NaN))),
         "row 2: abstol is NaN"),
    list(quote(tv_pmvn(c(0, 0), c(1, 1), corr = matrix(c(2, 0.5, 0.5, 1), 2))),
         "a correlation matrix has 1 on its diagonal")
  )
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  # The same matrix as a covariance is accepted.
  expect_no_error(tv_pmvn(c(0, 0), c(1, 1), sigma = matrix(c(2, 0.5, 0.5, 1), 2)))
  # What only R knows: the shapes of its arguments.
  expect_error(tv_pmvn(0, 1, sigma = diag(2), corr = diag(2)), "give 'sigma' or 'corr'")
  expect_error(tv_pmvn(0, 1, maxevals = 1.5), "maxevals must be a whole number")
  expect_error(tv_pmvn(0, 1, threads = -1), "'threads' must be a whole number")
  expect_error(tv_pmvn(0, 1, method = "other"), "should be one of")
  expect_error(tv_pmvt(0, 1), "df")
})

test_that("a row with a missing value gives NA for that row; names carry to the results", {
  lower <- rbind(a = c(0, NA), b = c(0, 0), c = c(-1, -1))
  got <- tv_pmvn(lower, c(1, 1), corr = matrix(c(1, 0.5, 0.5, 1), 2))
  expect_identical(names(got), c("a", "b", "c"))
  expect_identical(is.na(as.vector(got)), c(TRUE, FALSE, FALSE))
  expect_identical(attr(got, "status"), c(NA, "converged", "converged"))
  expect_identical(as.vector(got)[2:3],
                   as.vector(tv_pmvn(lower[2:3, ], c(1, 1), corr = matrix(c(1, 0.5, 0.5, 1), 2))))
  expect_true(is.na(tv_pmvt(c(0, 0), c(1, 1), df = NA)))
  expect_true(is.na(tv_pmvn(c(0, 0), c(1, 1), sigma = matrix(c(1, NA, NA, 1), 2))))
  expect_true(is.na(tv_pmvn(c(0, 0), c(1, 1), log.p = TRUE, mean = c(NA, 0))))
})

test_that("the signatures' defaults are the library's and its thread bound is the one it enforces", {
  d <- tv_defaults()
  corr3 <- matrix(0.5, 3, 3) + diag(0.5, 3)
  expect_identical(eval(formals(tv_pmvn)$abstol), d$abstol)
  expect_identical(eval(formals(tv_pmvt_grad)$maxevals), d$maxevals)
  expect_gt(d$maxevals, 0)
  p <- tv_pmvn(upper = c(0, 0, 0), corr = corr3, threads = d$max_threads)
  expect_equal(as.numeric(p), 1 / 8 + 3 * asin(0.5) / (4 * pi), tolerance = 1e-5)
  expect_error(tv_pmvn(upper = c(0, 0, 0), corr = corr3, threads = d$max_threads + 1L),
               "threads")
})
