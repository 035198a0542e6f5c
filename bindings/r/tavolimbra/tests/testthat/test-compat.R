# The functions of earlier versions keep their arguments and result shapes: a value with
# "error" and a whole-number "status", a data frame for a batch, plain vectors elsewhere.

corr3 <- matrix(0.5, 3, 3)
diag(corr3) <- 1
corr5 <- outer(c(0.25, 0.375, 0.5, 0.625, 0.75), c(0.25, 0.375, 0.5, 0.625, 0.75))
diag(corr5) <- 1

batch_problems <- list(
  list(lower = rep(-Inf, 3), upper = c(0, 0, 0), corr = corr3),
  list(lower = c(-1, -Inf, 0.5), upper = c(1, 1.5, Inf), nu = 3, corr = corr3),
  list(lower = -1, upper = 1),
  list(lower = c(-1, -2), upper = c(3, 7), nu = 4, sigma = matrix(c(4, 1.8, 1.8, 9), 2),
       mean = c(1, 1)),
  list(lower = rep(-1, 5), upper = c(0, 0.5, 1, 1.5, 2), corr = corr5, abstol = 1e-5),
  list(lower = rep(-1, 5), upper = rep(1, 5), corr = corr5, nu = 30, maxcalls = 2000,
       abstol = 0),
  list(lower = c(0, Inf), upper = c(1, Inf)),  # an empty interval
  list(lower = rep(-Inf, 2), upper = c(0, 0), nu = Inf, corr = matrix(c(1, -0.3, -0.3, 1), 2))
)

one_by_one <- function(p) {
  args <- p[setdiff(names(p), "nu")]
  if (is.null(p$nu) || is.infinite(p$nu)) do.call(tv_normal_rect, args)
  else do.call(tv_t_rect, c(args, list(nu = p$nu)))
}

test_that("the rectangle functions give the new ones' values with a whole-number status", {
  p <- tv_normal_rect(rep(-Inf, 3), c(0, 0, 0), corr3)
  q <- tv_pmvn(rep(-Inf, 3), c(0, 0, 0), corr = corr3, maxevals = 100000, method = "adaptive")
  expect_identical(p, structure(as.vector(q), error = attr(q, "error"), status = 0L))
  expect_lte(abs(p - 0.25), 1e-6)
  p <- tv_t_rect(c(-1, -2), c(3, 7), 4, sigma = matrix(c(4, 1.8, 1.8, 9), 2), mean = c(1, 1))
  q <- tv_pmvt(c(-1, -2), c(3, 7), df = 4, sigma = matrix(c(4, 1.8, 1.8, 9), 2), mean = c(1, 1),
               method = "adaptive")
  expect_identical(as.vector(p), as.vector(q))
  expect_warning(rough <- tv_t_rect(rep(-1, 5), rep(1, 5), 30, corr5, maxcalls = 2000,
                                    abstol = 0), "ran out")
  expect_identical(attr(rough, "status"), 1L)
})

test_that("a batch gives each problem's own results in order on any number of threads", {
  want <- lapply(batch_problems, function(p) suppressWarnings(one_by_one(p)))
  for (threads in c(1L, 3L, 0L)) {
    got <- suppressWarnings(tv_rect_batch(batch_problems, threads = threads))
    expect_identical(nrow(got), length(batch_problems))
    expect_identical(got$value, vapply(want, as.vector, 0), info = threads)
    expect_identical(got$error, vapply(want, attr, 0, "error"), info = threads)
    expect_identical(got$status, vapply(want, attr, 0L, "status"), info = threads)
  }
  expect_identical(got$value[7], 0)
  # Problem 6 asks for an error of 0, so its budget runs out: one warning for the batch.
  expect_warning(tv_rect_batch(batch_problems), "1 of 8 problems ran out")
  expect_identical(nrow(tv_rect_batch(list())), 0L)
})

test_that("bad batch input names the problem", {
  good <- batch_problems[[1]]
  cases <- list(
    list(quote(tv_rect_batch(good)), "problem 1: must be a list of named arguments"),
    list(quote(tv_rect_batch(list(good, list(lower = c(0, 0), upper = c(1, NaN))))),
         "problem 2: upper[2] is NaN"),
    list(quote(tv_rect_batch(list(list(lower = 0, upper = 1, rho = 0.5)))),
         "problem 1: unknown argument 'rho'"),
    list(quote(tv_rect_batch(list(good, list(lower = c(0, 0), upper = c(1, 1),
                                              corr = diag(c(1, 4)))))),
         "problem 2: corr[2, 2] is 4: a correlation matrix has 1 on its diagonal"),
    list(quote(tv_rect_batch(list(good, list(lower = 0, upper = 1, nu = 0)))),
         "problem 2: nu must be positive"),
    list(quote(tv_rect_batch(list(good, list(lower = 0, upper = 1, nu = c(3, 4))))),
         "problem 2: 'nu' must be a single number"),
    list(quote(tv_rect_batch(data.frame(lower = 0, upper = 1))), "'problems' must be a list"),
    list(quote(tv_rect_batch(list(good), threads = -1)), "'threads' must be a whole number")
  )
  for (case in cases)
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})

test_that("the bivariate and univariate functions return plain vectors", {
  expect_identical(tv_bivariate_normal(c(-Inf, -Inf), c(0, 0), 0.5),
                   as.vector(tv_pbvn(c(-Inf, -Inf), c(0, 0), 0.5)))
  expect_identical(tv_bivariate_t(rbind(c(-1, -Inf), c(0, 0)), c(1, 2), 0.3, 5),
                   as.vector(tv_pbvt(rbind(c(-1, -Inf), c(0, 0)), c(1, 2), 0.3, df = 5)))
  expect_identical(tv_normal_cdf(c(-1, 2)), tv_pnorm(c(-1, 2)))
  expect_identical(tv_normal_quantile(c(0, 0.3)), tv_qnorm(c(0, 0.3)))
  expect_identical(tv_t_cdf(2, c(1, 3)), tv_pt(2, c(1, 3)))
  expect_identical(tv_t_quantile(0.9, 7), tv_qt(0.9, 7))
})
