# A user interrupt (SIGINT, what Ctrl-C sends) stops a long computation with the error
# "interrupted", and the session computes correctly afterwards. The long call runs in a
# child R process (callr), which this test interrupts once the call has started.

interrupted_in_child <- function(call) {
  skip_on_os("windows")
  skip_if_not_installed("callr")
  child <- callr::r_bg(function(call) {
    library(tavolimbra)
    cat("started\n")
    outcome <- tryCatch({
      eval(call)
      "finished"
    }, error = function(e) conditionMessage(e))
    corr <- matrix(0.5, 3, 3)
    diag(corr) <- 1
    list(outcome = outcome, after = tv_pmvn(-Inf, c(0, 0, 0), corr = corr, abstol = 1e-8))
  }, args = list(call = call), stdout = "|", stderr = "|")
  on.exit(child$kill())
  # Wait (at most 60 s) until the child has loaded the package and begun the call.
  output <- ""
  for (i in 1:600) {
    output <- paste0(output, child$read_output())
    if (grepl("started", output) || !child$is_alive()) break
    Sys.sleep(0.1)
  }
  expect_match(output, "started")
  Sys.sleep(1)
  expect_true(child$is_alive())  # the call is still running
  child$interrupt()
  child$wait(20000)  # a bound for the test, not a timing claim
  expect_false(child$is_alive())
  child$get_result()
}

test_that("a long rectangle probability stops at an interrupt", {
  got <- interrupted_in_child(quote({
    corr <- matrix(0.3, 10, 10)
    diag(corr) <- 1
    tv_pmvn(rep(-1, 10), rep(1, 10), corr = corr, abstol = 0, maxevals = 1e12,
            method = "adaptive")
  }))
  expect_identical(got$outcome, "interrupted")
  expect_lte(abs(got$after - 0.25), 1e-8)
})

test_that("a long lattice rule on several threads stops at an interrupt", {
  got <- interrupted_in_child(quote({
    corr <- matrix(0.3, 30, 30)
    diag(corr) <- 1
    tv_pmvn(rep(-1, 30), rep(1, 30), corr = corr, abstol = 0, maxevals = 1e15,
            method = "lattice", threads = 2)
  }))
  expect_identical(got$outcome, "interrupted")
  expect_lte(abs(got$after - 0.25), 1e-8)
})

test_that("a long batch of rectangles on several threads stops at an interrupt", {
  got <- interrupted_in_child(quote({
    corr <- matrix(0.3, 9, 9)
    diag(corr) <- 1
    lower <- matrix(-1, 20000, 9)
    tv_pmvn(lower, 1, corr = corr, abstol = 1e-7, method = "adaptive", threads = 2)
  }))
  expect_identical(got$outcome, "interrupted")
  expect_lte(abs(got$after - 0.25), 1e-8)
})

test_that("interrupted calls free what they built", {
  skip_on_os("windows")
  skip_if_not_installed("callr")
  skip_if_not(file.exists("/proc/self/status"), "no /proc to read the resident memory from")
  # The child interrupts itself: a shell sends it 60 SIGINTs, 0.1 s apart, while it makes
  # calls that each build 20000 problems (14 MB of limits and matrices) and would take about
  # a second (one rule application each); two signals that meet before a check count as
  # one, so a call may also finish. The resident memory after the 20th call and after the
  # last must not grow by as much as one call's problems.
  got <- callr::r(function() {
    library(tavolimbra)
    rss <- function() {
      gc()
      status <- readLines("/proc/self/status")
      as.numeric(gsub("[^0-9]", "", grep("^VmRSS", status, value = TRUE))) * 1024
    }
    corr <- matrix(0.3, 8, 8)
    diag(corr) <- 1
    lower <- matrix(-1, 20000, 8)
    once <- function() tryCatch({
      suppressWarnings(tv_pmvn(lower, 1, corr = corr, abstol = 0, maxevals = 300,
                               method = "adaptive", threads = 2))
      "finished"
    }, error = function(e) conditionMessage(e), interrupt = function(c) "interrupt")
    done <- tempfile()
    system(sprintf("(for i in $(seq 60); do sleep 0.1; kill -INT %d; done; touch %s)",
                   Sys.getpid(), done), wait = FALSE)
    # Interrupts outside the calls wait until a call allows them, so none escapes the loop;
    # the last pending one, if any, is taken by a short sleep.
    suspendInterrupts({
      outcomes <- character(0)
      before <- NA
      while (!file.exists(done)) {
        outcomes <- c(outcomes, allowInterrupts(once()))
        if (length(outcomes) == 20) before <- rss()
      }
      allowInterrupts(tryCatch(Sys.sleep(0.5), interrupt = function(c) NULL))
      list(outcomes = outcomes, growth = rss() - before)
    })
  }, timeout = 120)
  expect_true(all(got$outcomes %in% c("interrupted", "interrupt", "finished")))
  expect_gt(sum(got$outcomes == "interrupted"), 30)
  expect_lt(got$growth, 20000 * (8 + 8 + 64 + 8) * 8)
})
