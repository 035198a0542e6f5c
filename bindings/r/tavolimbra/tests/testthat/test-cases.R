# The case tables every front end reads (bindings/reference/cases_*.csv): the same calls
# must give the same answers here as in the other hosts. Each row expects a value (within
# its tolerance), an exact value, NaN, or a refusal whose message names an argument.

case_table <- function(name) {
  tab <- reference_table(name)
  tab[] <- lapply(tab, as.character)
  tab[is.na(tab)] <- ""
  tab
}

# cov is the full n x n matrix row by row; a list of another length stays as it came.
case_matrix <- function(entries, n) {
  if (length(entries) == 0L) return(NULL)
  if (length(entries) == n * n) matrix(entries, n, n, byrow = TRUE) else matrix(entries, 1L)
}

# The table names arguments in the library's words; R's messages use its own argument names.
r_names <- c(cov = "sigma", nu = "df", abs_tol = "abstol", rel_tol = "reltol",
             max_evaluations = "maxevals")

check_case <- function(r, call, info) {
  if (r$expect == "error") {
    argument <- if (r$argument %in% names(r_names)) r_names[[r$argument]] else r$argument
    expect_error(eval(call), argument, fixed = TRUE, info = info)
    return(invisible())
  }
  if (r$expect == "nan") {
    # NaN in gives NaN quietly; an argument outside the domain gives NaN with R's warning.
    if (is.nan(as.numeric(r$x)) || is.nan(as.numeric(r$nu))) got <- expect_no_warning(eval(call))
    else expect_warning(got <- eval(call), "NaNs produced", info = info)
    expect_true(is.nan(got), info = info)
    return(invisible())
  }
  got <- eval(call)
  want <- as.numeric(r$value)
  switch(r$expect,
    value = {
      tol <- if (!is.null(r$abs_tol)) as.numeric(r$abs_tol) else as.numeric(r$rel_tol) * abs(want)
      expect_lte(abs(as.vector(got) - want), tol, label = info)
      if (!is.null(attr(got, "status"))) expect_identical(attr(got, "status"), "converged", info = info)
    },
    exact = {
      expect_identical(as.vector(got), want, info = info)
      if (!is.null(attr(got, "error"))) expect_identical(attr(got, "error"), 0, info = info)
    },
    stop("unknown expectation ", r$expect))
}

test_that("rectangles give the shared table's answers", {
  tab <- case_table("cases_rectangle.csv")
  for (i in seq_len(nrow(tab))) {
    r <- tab[i, ]
    lower <- numbers(r$lower)
    upper <- numbers(r$upper)
    mean <- numbers(r$mean)
    args <- list(lower, upper, mean = if (length(mean)) mean else 0,
                 sigma = case_matrix(numbers(r$cov), length(lower)),
                 abstol = as.numeric(r$abs_tol))
    if (r$family == "t") args$df <- as.numeric(r$nu)
    fun <- if (r$family == "t") quote(tv_pmvt) else quote(tv_pmvn)
    info <- paste("cases_rectangle.csv row", i, r$source)
    if (r$source == "lengths differ" && length(upper) == 1L) {
      # In R a single number stands for every variable, as the recycling of base R does.
      args[[2]] <- rep(upper, length(lower))
      expect_identical(eval(as.call(c(fun, args))),
                       eval(as.call(c(fun, list(lower, upper), args[-(1:2)]))), info = info)
      next
    }
    check_case(r, as.call(c(fun, args)), info)
  }
})

test_that("bivariate rectangles give the shared table's answers", {
  tab <- case_table("cases_bivariate.csv")
  for (i in seq_len(nrow(tab))) {
    r <- tab[i, ]
    args <- list(numbers(r$lower), numbers(r$upper), as.numeric(r$rho))
    call <- if (r$family == "t") as.call(c(quote(tv_pbvt), args, df = as.numeric(r$nu)))
            else as.call(c(quote(tv_pbvn), args))
    check_case(r, call, paste("cases_bivariate.csv row", i, r$source))
  }
})

test_that("univariate functions give the shared table's answers", {
  tab <- case_table("cases_univariate.csv")
  for (i in seq_len(nrow(tab))) {
    r <- tab[i, ]
    x <- as.numeric(r$x)
    t <- r$distribution == "t"
    df <- as.numeric(r$nu)
    call <- switch(r$`function`,
      cdf = if (t) call("tv_pt", x, df) else call("tv_pnorm", x),
      sf = if (t) call("tv_pt", x, df, lower.tail = FALSE) else call("tv_pnorm", x, lower.tail = FALSE),
      logcdf = if (t) call("tv_pt", x, df, log.p = TRUE) else call("tv_pnorm", x, log.p = TRUE),
      ppf = if (t) call("tv_qt", x, df) else call("tv_qnorm", x))
    check_case(r, call, paste("cases_univariate.csv row", i, r$source))
  }
})
