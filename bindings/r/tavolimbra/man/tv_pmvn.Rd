\name{tv_pmvn}
\alias{tv_pmvn}
\alias{tv_pmvt}
\title{Multivariate Normal and t Probabilities over Rectangles}
\description{
  The probability that a multivariate normal or Student t vector lies between \code{lower}
  and \code{upper}, with an estimate of its error, for one rectangle or for many (one per
  row of a matrix of limits).
}
\usage{
tv_pmvn(lower = -Inf, upper = Inf, mean = 0, sigma = NULL, corr = NULL,
        lower.tail = TRUE, log.p = FALSE, abstol = tv_defaults()$abstol,
        reltol = tv_defaults()$reltol, maxevals = tv_defaults()$maxevals,
        method = c("auto", "adaptive", "lattice"), seed = NULL,
        threads = 1L, loadings = NULL, uniquenesses = NULL)
tv_pmvt(lower = -Inf, upper = Inf, df, mean = 0, sigma = NULL, corr = NULL,
        lower.tail = TRUE, log.p = FALSE, abstol = tv_defaults()$abstol,
        reltol = tv_defaults()$reltol, maxevals = tv_defaults()$maxevals,
        method = c("auto", "adaptive", "lattice"), seed = NULL,
        threads = 1L, loadings = NULL, uniquenesses = NULL)
}
\arguments{
  \item{lower, upper}{the limits, \code{-Inf} and \code{Inf} where a side is open: a vector
    (one rectangle), a matrix with one rectangle per row, or a single number for every
    variable. A vector stands for every row of the other's matrix.}
  \item{df}{degrees of freedom (\eqn{> 0}, not necessarily whole), one for all rectangles
    or one per row; \code{Inf} is the normal.}
  \item{mean}{the location: a vector, a single number for every variable, or a matrix with
    one row per rectangle.}
  \item{sigma}{the covariance matrix (for \code{tv_pmvt} the scale matrix; the covariance is
    then \code{df / (df - 2) * sigma}); the identity when both \code{sigma} and \code{corr}
    are \code{NULL}.}
  \item{corr}{instead of \code{sigma}: a correlation matrix (its unit diagonal is checked),
    taken as the covariance.}
  \item{lower.tail}{logical; if \code{FALSE}, the probability of the complement of the
    rectangle, \eqn{1 - P}, computed by the library's complement (exact to rounding where
    the rectangle factors: \code{tv_pmvn(-Inf, 10, lower.tail = FALSE)} is 7.6e-24); not the
    joint survival function (see the README's "Complement and joint survival").}
  \item{log.p}{logical; if \code{TRUE}, the logarithm of the probability, with the error
    attribute on the log scale.}
  \item{abstol, reltol}{the requested accuracy: an estimated error within
    \code{max(abstol, reltol * value)}; one for all rectangles or one per row.}
  \item{maxevals}{the budget of integrand evaluations per rectangle (one, or one per row).}
  \item{method}{\code{"auto"} chooses per problem; \code{"adaptive"} is the adaptive
    cubature driver (up to 20 variables, whole \code{df}); \code{"lattice"} randomized
    lattice rules (any dimension, any \code{df}).}
  \item{seed}{the seed of the lattice rules' random shifts, a whole number; \code{NULL} for
    the library's fixed default. Results are reproducible for a given seed.}
  \item{loadings, uniquenesses}{instead of \code{sigma}: a factor model, the covariance
    (scale) matrix \code{loadings \%*\% t(loadings) + diag(uniquenesses)} with an
    \eqn{n \times k}{n x k} matrix of loadings (a vector is one factor) and \eqn{n}
    uniquenesses \eqn{\ge 0}{>= 0} (one number for all), without forming the
    \eqn{n \times n}{n x n} matrix. One and two factors are integrated over the factors by
    \code{method = "auto"} (1000 variables in milliseconds). The options are one for all
    rows, computed one after another.}
  \item{threads}{the number of threads: for several rectangles, the pool that shares them;
    for one, the threads of its lattice rule. 0 takes one per processor. The results are
    the same bits for any number of threads.}
}
\details{
  Every argument is checked by the library, once: the lengths of the limits, the mean and
  the matrix; \code{NaN} anywhere; a symmetric positive semi-definite matrix;
  \code{df > 0}; the tolerances and the budget. A refused argument stops with the library's
  message in the words of these functions: their argument names (\code{sigma} or
  \code{corr}, \code{df}, \code{abstol}, \code{reltol}, \code{maxevals}) and indices
  counted from 1 as in R (\code{"lower[2] is NaN"}, \code{"sigma[2, 1] is 0.5"}); for
  several rectangles it begins with the row, \code{"row 3: "}. The number of variables is
  that of the limits (of the mean or the matrix only when both limits are single numbers),
  so a mean of another length is reported as the mean's fault.

  As in base R, \code{NA} (a missing value, not \code{NaN}) in a row's limits or mean, in
  the matrix or in \code{df} gives \code{NA} for that row (value, error, status,
  evaluations and method) and the other rows are computed as usual.

  \code{lower.tail} and \code{log.p} are read as base R reads them: the first element,
  numbers as their truth value (0 is \code{FALSE}), \code{NA} as \code{TRUE}.
  \code{lower.tail = FALSE} is the complement of the rectangle, \eqn{1 - P}, not the joint
  survival function \eqn{P(X > x)} of every variable (for which give the lower limits and
  \code{upper = Inf}); the README's section "Complement and joint survival" says the same for
  every front end.

  A variable whose interval is empty (lower above upper, or equal) makes the probability
  exactly 0, without computation; a singular matrix is accepted, its degenerate variables
  fixed by the others.

  Rows, \code{df} and the options are recycled to a common number of rectangles, each of
  length 1 or that number. The rectangles of one call run on the library's thread pool;
  for scale-out over processes see \code{examples/parallel.R} in the repository.

  A long call stops at a user interrupt (Ctrl-C) with the error \code{"interrupted"}.
}
\value{
  A numeric vector with one probability per rectangle (named after the rows of the limit
  matrix, if it has row names, as base R keeps names) and the attributes \code{"error"} (the estimated absolute
  error), \code{"status"} (\code{"converged"} when the error estimate met the tolerance,
  \code{"budget_exhausted"} when \code{maxevals} ran out first, in which case a warning says
  how many did), \code{"evaluations"} (the integrand evaluations spent) and \code{"method"}
  (\code{"adaptive"}, \code{"lattice"} or \code{"direct"}, for problems answered without
  integration: one or two variables, empty or unbounded rectangles).
}
\seealso{\code{\link{tv_pbvn}} for two variables, \code{\link{tv_pnorm}} for one.}
\examples{
corr <- matrix(0.5, 3, 3); diag(corr) <- 1
p <- tv_pmvn(lower = -Inf, upper = c(0, 0, 0), corr = corr)   # 1/4 exactly
p
tv_pmvt(c(-1, -Inf, 0.5), c(1, 1.5, Inf), df = 3, corr = corr)
# One rectangle per row, with a covariance matrix and a mean.
sigma <- diag(c(2, 3)) \%*\% matrix(c(1, 0.3, 0.3, 1), 2) \%*\% diag(c(2, 3))
upper <- rbind(c(3, 7), c(1, 1), c(0, 2))
tv_pmvn(lower = c(-1, -2), upper = upper, mean = c(1, 1), sigma = sigma)
# The complement, and the logarithm.
tv_pmvn(-Inf, c(0, 0, 0), corr = corr, lower.tail = FALSE)   # 3/4
tv_pmvn(-Inf, c(-3, -3, -3), corr = corr, log.p = TRUE)
try(tv_pmvn(c(0, NaN), c(1, 1)))   # "lower[2] is NaN"
tv_pmvn(rbind(a = c(0, 0), b = c(NA, 0)), c(1, 1))   # NA for row b
# Equal correlations 1/2 of 500 variables as one factor: 1/501
tv_pmvn(-Inf, rep(0, 500), loadings = rep(sqrt(0.5), 500), uniquenesses = 0.5)
}
