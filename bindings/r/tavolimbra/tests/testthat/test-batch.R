# A batch gives every problem the bits of its own call, on any number of threads; bad input
# names the problem before anything runs.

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

test_that("a batch gives each problem's own results in order on any number of threads", {
  want <- lapply(batch_problems, function(p) suppressWarnings(one_by_one(p)))
  for (threads in c(1L, 3L, 0L)) {
    got <- suppressWarnings(tv_rect_batch(batch_problems, threads = threads))
    expect_identical(nrow(got), length(batch_problems))
    for (i in seq_along(want)) {
      info <- paste("threads", threads, "problem", i)
      expect_identical(got$value[i], as.numeric(want[[i]]), info = info)
      expect_identical(got$error[i], attr(want[[i]], "error"), info = info)
      expect_identical(got$status[i], attr(want[[i]], "status"), info = info)
    }
  }
  # Problem 6 asks for an error of 0, so its budget runs out: one warning for the batch.
  expect_warning(tv_rect_batch(batch_problems), "1 of 8 problems ran out")
  expect_identical(nrow(tv_rect_batch(list())), 0L)
})

test_that("bad input names the problem before anything runs", {
  good <- batch_problems[[1]]
  cases <- list(
    list(quote(tv_rect_batch(good)), "problem 1: must be a list of named arguments"),
    list(quote(tv_rect_batch(list(good, list(lower = c(0, 2), upper = c(1, 1))))),
         "problem 2: 'lower' must not exceed 'upper'"),
    list(quote(tv_rect_batch(list(list(lower = 0, upper = 1, rho = 0.5)))),
         "problem 1: unknown argument 'rho'"),
    list(quote(tv_rect_batch(list(list(0, 1)))), "problem 1: must be a list of named"),
    list(quote(tv_rect_batch(list(good, list(lower = 0, upper = 1, nu = 0)))),
         "problem 2: 'nu' must be a single whole number"),
    list(quote(tv_rect_batch(list(good, list(lower = rep(0, 5), upper = rep(1, 5),
                                              maxcalls = 10)))),
         "problem 2: 'maxcalls' = 10 is below one application"),
    list(quote(tv_rect_batch(data.frame(lower = 0, upper = 1))), "'problems' must be a list"),
    list(quote(tv_rect_batch(list(good), threads = -1)), "'threads' must be a single whole"),
    list(quote(tv_rect_batch(list(good), threads = 2.5)), "'threads' must be a single whole")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})
