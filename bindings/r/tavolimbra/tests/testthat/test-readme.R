# The R example of README.md runs as written and gives the probabilities it describes.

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
  skip_if_not(file.exists(path), "README.md is not next to the tests")
  code <- readme_block(path, "## R", "r")
  env <- new.env()
  eval(parse(text = code), envir = env)
  # Trivariate orthant with correlations 1/2: 1/8 + 3 asin(1/2) / (4 pi) = 1/4.
  expect_lte(abs(env$p - 0.25), 1e-6)
  expect_identical(attr(env$p, "status"), "converged")
  tab <- reference_table("host_multivariate.csv", c("lower", "upper", "corr"))
  want <- tab$value[tab$family == "t" & tab$n == 3 & tab$lower == "-1.0 -inf 0.5" &
                    tab$corr == "0.5 0.5 0.5"]
  expect_length(want, 1L)
  expect_lte(abs(env$q - want), 1e-6)
  # Equicorrelated orthants P(X <= c) with rho = 1/2: 1/4 at c = 0, then growing.
  expect_length(env$rows, 3L)
  expect_lte(abs(env$rows[1] - 0.25), 1e-6)
  expect_true(all(diff(as.vector(env$rows)) > 0))
  # log Phi(-40) from its asymptotic series, whose terms (-1)^k (2k - 1)!! / x^(2k) are
  # below 1e-19 from k = 8 on; P(T > 50) for df = 4.5 is positive and tiny.
  x <- -40
  k <- 1:8
  series <- -x^2 / 2 - log(-x) - log(2 * pi) / 2 +
    log1p(sum((-1)^k * cumprod(2 * k - 1) / x^(2 * k)))
  expect_equal(env$tails[1], series, tolerance = 1e-15)
  expect_true(env$tails[2] > 0 && env$tails[2] < 1e-6)
  # The rare orthant lies between the product of its marginals and the smallest marginal.
  expect_gt(env$rare, 3 * env$tails[1])
  expect_lt(env$rare, env$tails[1])
  # dP/db_i at the orthant: phi(0) times the conditional bivariate orthant with
  # correlation 1/3, 1/4 + asin(1/3) / (2 pi).
  expect_equal(env$g$upper, rep(dnorm(0) * (0.25 + asin(1 / 3) / (2 * pi)), 3),
               tolerance = 1e-6)
})
