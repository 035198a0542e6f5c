# examples/parallel.R, small: problems split over R's parallel workers give the bits of one
# call in one process, with both of its engines.

test_that("problems spread over parallel workers give the single-process results", {
  skip_on_os("windows")
  path <- test_path("parallel.R")
  skip_if_not(file.exists(path), "examples/parallel.R is not next to the tests")
  example <- new.env()
  sys.source(path, envir = example)
  problems <- example$make_problems(300)
  serial <- example$solve_serial(problems)
  expect_length(serial, 300L)
  expect_true(all(attr(serial, "status") == "converged"))
  for (engine in c("fork", "psock")) {
    spread <- example$solve_parallel(problems, workers = 2L, engine = engine)
    expect_identical(spread, serial, info = engine)
  }
})
