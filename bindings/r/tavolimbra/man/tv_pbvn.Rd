\name{tv_pbvn}
\alias{tv_pbvn}
\alias{tv_pbvt}
\title{Bivariate Normal and t Rectangle Probabilities}
\description{
  \eqn{P(a_1 \le X_1 \le b_1, a_2 \le X_2 \le b_2)} for standard bivariate normal or Student
  t variables with correlation \code{rho}, one probability per row of the limits.
}
\usage{
tv_pbvn(lower = c(-Inf, -Inf), upper = c(Inf, Inf), rho = 0, lower.tail = TRUE,
        log.p = FALSE)
tv_pbvt(lower = c(-Inf, -Inf), upper = c(Inf, Inf), rho = 0, df, lower.tail = TRUE,
        log.p = FALSE)
}
\arguments{
  \item{lower, upper}{the limits: a vector of 2 (one rectangle) or a matrix with 2 columns
    (one rectangle per row); \code{-Inf} and \code{Inf} where a side is open.}
  \item{rho}{correlations in [-1, 1].}
  \item{df}{degrees of freedom (\eqn{> 0}); \code{Inf} is the normal.}
  \item{lower.tail}{logical; if \code{FALSE}, the probability of the complement of the
    rectangle, \eqn{1 - P}, computed by the library's complement (exact to rounding where
    the rectangle factors: \code{tv_pmvn(-Inf, 10, lower.tail = FALSE)} is 7.6e-24); not the
    joint survival function (see the README's "Complement and joint survival").}
  \item{log.p}{logical; if \code{TRUE}, the logarithm of the probability (the attribute
    \code{"error"} is then the error of the logarithm).}
}
\details{
  Rows of \code{lower} and \code{upper} and the entries of \code{rho} and \code{df} are
  recycled to a common number of rows. An empty interval (lower above upper, or equal) gives
  0. A refused argument (\code{rho} outside [-1, 1], \code{NA} or \code{NaN} anywhere,
  \code{df <= 0}) is an error whose message names the row.
}
\value{
  A numeric vector with one probability per row and the attributes \code{"error"} (a bound
  of the rule's error), \code{"status"}, \code{"evaluations"} and \code{"method"}, as for
  \code{\link{tv_pmvn}}.
}
\examples{
tv_pbvn(c(-Inf, -Inf), c(0, 0), rho = c(-0.5, 0, 0.5))  # 1/4 + asin(rho)/(2 pi)
tv_pbvt(rbind(c(-1, -Inf), c(0, 0)), rbind(c(1, 2), c(Inf, Inf)), rho = 0.3, df = 5)
}
