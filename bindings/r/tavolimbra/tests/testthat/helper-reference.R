# The shared reference tables of bindings/reference (and the README), which R CMD build
# copies next to these tests, and their readers.

reference_table <- function(name, text_columns = character(0)) {
  path <- test_path("reference", name)
  if (!file.exists(path)) skip(paste(name, "is not next to the tests"))
  classes <- if (length(text_columns)) stats::setNames(rep("character", length(text_columns)),
                                                       text_columns) else NA
  utils::read.csv(path, comment.char = "#", stringsAsFactors = FALSE, colClasses = classes)
}

# A space-separated list of numbers ("inf", "-inf" and "nan" included).
numbers <- function(text) {
  if (is.na(text) || text == "") return(numeric(0))
  as.double(strsplit(text, " ", fixed = TRUE)[[1L]])
}

# The correlation matrix whose packed strictly lower triangle is `packed`.
unpack_correlation <- function(packed, n) {
  upper <- diag(n)
  upper[upper.tri(upper)] <- packed  # column-major upper triangle = row-major lower one
  upper + t(upper) - diag(n)
}

# Fails with the worst row when errors[i] > budget for any i.
expect_within_budget <- function(errors, budget, table, what) {
  i <- which.max(errors)
  row <- paste(names(table), unlist(table[i, ]), sep = "=", collapse = ", ")
  expect(length(i) == 1L && errors[i] <= budget,
         sprintf("%s: error %.3g > budget %g at row %d (%s)", what, errors[i], budget, i, row))
}

# In eight dimensions (a seven-dimensional integral) the deterministic cubature needs far
# more evaluations per digit; 1e-4 keeps the tests fast.
rectangle_tolerance <- function(r) if (r$n > 5) 1e-4 else 1e-6

# The rectangle probability of one row of host_multivariate.csv by the adaptive driver at
# rectangle_tolerance(), or by another method at the tolerance given.
reference_rectangle <- function(r, method = "adaptive", tol = rectangle_tolerance(r)) {
  corr <- unpack_correlation(numbers(r$corr), r$n)
  if (r$family == "normal") tv_pmvn(numbers(r$lower), numbers(r$upper), corr = corr,
                                    abstol = tol, method = method)
  else tv_pmvt(numbers(r$lower), numbers(r$upper), df = r$nu, corr = corr, abstol = tol,
               method = method)
}
