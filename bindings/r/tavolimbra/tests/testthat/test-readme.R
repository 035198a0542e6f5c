# The R example of README.md runs as written and gives the probabilities it shows.

readme_block <- function(path, section, language) {
  lines <- readLines(path, warn = FALSE)
  start <- match(section, lines)
  if (is.na(start)) stop("no section ", section)
  rest <- lines[(start + 1L):length(lines)]
  rest <- rest[seq_len(match(TRUE, startsWith(rest, "## "), nomatch = length(rest) + 1L) - 1L)]
  open <- match(paste0("```", language), rest)
  if (is.na(open)) stop("no ```", language, " block in ", section)
  close <- open + match("```", rest[(open + 1L):length(rest)])
  rest[(open + 1L):(close - 1L)]
}

test_that("the README example gives the reference probabilities", {
  path <- test_path("README.md")
  skip_if_not(file.exists(path), "README.md is not staged next to the tests")
  code <- readme_block(path, "## R", "r")
  expect_length(code, 5L)
  env <- new.env()
  output <- capture.output(source(exprs = parse(text = code), local = env,
                                  print.eval = TRUE))
  # The printed line shows the value, its error estimate and the status.
  expect_match(paste(output, collapse = "\n"), "value +error +status")
  # Trivariate orthant with correlations 1/2: 1/8 + 3 asin(1/2) / (4 pi) = 1/4.
  expect_lte(abs(env$p - 0.25), 1e-6)
  expect_identical(attr(env$p, "status"), 0L)
  tab <- reference_table("host_multivariate.csv", c("lower", "upper", "corr"))
  want <- tab$value[tab$family == "t" & tab$n == 3 & tab$lower == "-1.0 -inf 0.5" &
                    tab$corr == "0.5 0.5 0.5"]
  expect_length(want, 1L)
  expect_lte(abs(env$q - want), 1e-6)
})
