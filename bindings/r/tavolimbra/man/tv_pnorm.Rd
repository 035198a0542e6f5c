\name{tv_pnorm}
\alias{tv_dnorm}
\alias{tv_pnorm}
\alias{tv_qnorm}
\alias{tv_dt}
\alias{tv_pt}
\alias{tv_qt}
\title{The Normal and Student t Distributions}
\description{
  Densities, distribution functions and quantiles of the normal distribution with mean \code{mean} and
  standard deviation \code{sd}, and of Student's t distribution with \code{df} degrees of
  freedom, with full relative accuracy in both tails.
}
\usage{
tv_dnorm(x, mean = 0, sd = 1, log = FALSE)
tv_pnorm(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE)
tv_qnorm(p, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE)
tv_dt(x, df, log = FALSE)
tv_pt(q, df, lower.tail = TRUE, log.p = FALSE)
tv_qt(p, df, lower.tail = TRUE, log.p = FALSE)
}
\arguments{
  \item{x, q}{vector of quantiles.}
  \item{p}{vector of probabilities.}
  \item{mean}{vector of means.}
  \item{sd}{vector of standard deviations.}
  \item{df}{degrees of freedom (\eqn{> 0}, not necessarily whole); \code{Inf} is the
    normal distribution.}
  \item{lower.tail}{logical; if \code{TRUE}, probabilities are \eqn{P[X \le x]}, otherwise
    \eqn{P[X > x]}.}
  \item{log.p}{logical; if \code{TRUE}, probabilities \eqn{p} are given as
    \eqn{\log(p)}.}
  \item{log}{logical; if \code{TRUE}, the logarithm of the density.}
}
\details{
  As in base R, every argument is recycled to the length of the longest, \code{NA} gives
  \code{NA} and \code{NaN} gives \code{NaN}; an argument outside the distribution's domain
  (a probability outside [0, 1], \code{sd < 0}, \code{df <= 0}) gives \code{NaN} with a
  warning. \code{sd = 0} is the point mass at \code{mean}, and a standardised argument that
  overflows (an infinite \code{sd}, say) lies on the side of the mean that \code{q} is on,
  as in base R: \code{tv_pnorm(Inf, 0, Inf)} is 1. The quantiles are \code{-Inf} and
  \code{Inf} at 0 and 1. \code{lower.tail}, \code{log.p} and \code{log} are read as base R
  reads them: the first element, 0 as \code{FALSE}, \code{NA} as \code{TRUE}.

  The upper tail is computed as such, not as one minus the lower tail, so that
  \code{tv_pnorm(30, lower.tail = FALSE)} is 4.9e-198 to full relative accuracy, and
  \code{log.p = TRUE} gives the logarithm also where the probability underflows a double. The
  quantiles of a logarithmic \code{p} solve \eqn{\log P = p} on the log distribution
  function where \eqn{e^p} underflows, and invert the other tail where \eqn{e^p} rounds to
  1: \code{tv_qnorm(-800, log.p = TRUE)} is -39.88 and \code{tv_qnorm(-1e-17, log.p = TRUE)}
  8.49.

  Accuracy against mpmath: the normal functions within 1 to 2 eps (\eqn{2^{-52}}); the t
  distribution function within 12 eps (8.5 eps measured at worst), computed in double
  precision where the rounding of the incomplete beta function's argument costs at most
  4 eps (\code{df <= 8} or \eqn{x^2 \le 8}) and in long double elsewhere; the t quantile
  within 11 eps; a t quantile from \code{log.p} deep in the tail within
  \eqn{|\log p| / df} eps, the rounding of \eqn{\log p} itself.
}
\value{
  A numeric vector of the length of the longest argument, with the attributes (dimensions,
  names) of the first argument that has this length, as in base R.
}
\seealso{\code{\link{dnorm}}, \code{\link{pnorm}}, \code{\link{pt}}, \code{\link{tv_pmvn}} for several variables.}
\examples{
tv_pnorm(c(-1, 0, 1.96))
tv_pnorm(-38)                          # 2.9e-316, to full relative accuracy
tv_pnorm(10, lower.tail = FALSE, log.p = TRUE)
tv_qnorm(c(0.025, 0.975), mean = 100, sd = 15)
tv_pt(2, df = c(1, 3.5, 10, Inf))
tv_qt(1e-12, df = 30)
tv_qt(-800, df = 3, log.p = TRUE)      # -6.7e115, where exp(-800) underflows
tv_dnorm(c(-1, 0, 1), log = TRUE)
tv_dt(0, df = c(1, 30))
}
