\name{tv_pnorm}
\alias{tv_pnorm}
\alias{tv_qnorm}
\alias{tv_pt}
\alias{tv_qt}
\title{The Normal and Student t Distributions}
\description{
  Distribution functions and quantiles of the normal distribution with mean \code{mean} and
  standard deviation \code{sd}, and of Student's t distribution with \code{df} degrees of
  freedom, with full relative accuracy in both tails.
}
\usage{
tv_pnorm(q, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE)
tv_qnorm(p, mean = 0, sd = 1, lower.tail = TRUE, log.p = FALSE)
tv_pt(q, df, lower.tail = TRUE, log.p = FALSE)
tv_qt(p, df, lower.tail = TRUE, log.p = FALSE)
}
\arguments{
  \item{q}{vector of quantiles.}
  \item{p}{vector of probabilities.}
  \item{mean}{vector of means.}
  \item{sd}{vector of standard deviations.}
  \item{df}{degrees of freedom (\eqn{> 0}, not necessarily whole); \code{Inf} is the
    normal distribution.}
  \item{lower.tail}{logical; if \code{TRUE}, probabilities are \eqn{P[X \le x]}, otherwise
    \eqn{P[X > x]}.}
  \item{log.p}{logical; if \code{TRUE}, probabilities \eqn{p} are given as
    \eqn{\log(p)}.}
}
\details{
  As in base R, every argument is recycled to the length of the longest, \code{NA} gives
  \code{NA} and \code{NaN} gives \code{NaN}; an argument outside the distribution's domain
  (a probability outside [0, 1], \code{sd < 0}, \code{df <= 0}) gives \code{NaN} with a
  warning. \code{sd = 0} is the point mass at \code{mean}. The quantiles are \code{-Inf}
  and \code{Inf} at 0 and 1.

  The upper tail is computed as such, not as one minus the lower tail, so that
  \code{tv_pnorm(30, lower.tail = FALSE)} is 4.9e-198 to full relative accuracy, and
  \code{log.p = TRUE} gives the logarithm also where the probability underflows a double. The quantiles take the exponential of a logarithmic \code{p}, so below about
  -745 they give the infinite end of the distribution.
}
\value{
  A numeric vector of the length of the longest argument, with the attributes (dimensions,
  names) of \code{q} or \code{p} when that has this length.
}
\seealso{\code{\link{pnorm}}, \code{\link{pt}}, \code{\link{tv_pmvn}} for several variables.}
\examples{
tv_pnorm(c(-1, 0, 1.96))
tv_pnorm(-38)                          # 2.9e-316, to full relative accuracy
tv_pnorm(10, lower.tail = FALSE, log.p = TRUE)
tv_qnorm(c(0.025, 0.975), mean = 100, sd = 15)
tv_pt(2, df = c(1, 3.5, 10, Inf))
tv_qt(1e-12, df = 30)
}
