\name{tv_normal_rect}
\alias{tv_normal_rect}
\alias{tv_t_rect}
\title{Multivariate Normal and t Probabilities over Rectangles}
\description{
  The probability that a multivariate normal or Student t vector of dimension 1 to 20 lies
  between \code{lower} and \code{upper}, computed by adaptive cubature to a requested
  accuracy, with an estimate of its error.
}
\usage{
tv_normal_rect(lower, upper, corr = NULL, sigma = NULL, mean = NULL,
               maxcalls = 100000, abstol = 1e-6, reltol = 0)
tv_t_rect(lower, upper, nu, corr = NULL, sigma = NULL, mean = NULL,
          maxcalls = 100000, abstol = 1e-6, reltol = 0)
}
\arguments{
  \item{lower, upper}{numeric vectors of the same length (1 to 20): the limits, \code{-Inf}
    and \code{Inf} where a side is open. \code{lower} must not exceed \code{upper}.}
  \item{nu}{degrees of freedom: a whole number from 1 to 1e9, or \code{Inf} for the normal
    limit. The cost grows linearly with \code{nu}.}
  \item{corr}{a correlation matrix (symmetric, unit diagonal, positive semi-definite) for a
    standardised vector; the identity when both \code{corr} and \code{sigma} are
    \code{NULL}.}
  \item{sigma}{instead of \code{corr}: a covariance matrix (for \code{tv_t_rect} the scale
    matrix; the covariance is then \code{nu/(nu - 2) * sigma}). The problem is standardised
    by the square roots of its diagonal.}
  \item{mean}{the location, a vector of the same length as \code{lower} or a single value;
    0 when \code{NULL}.}
  \item{maxcalls}{the budget of integrand evaluations, a whole number from 1 to
    2147483647.}
  \item{abstol, reltol}{the requested accuracy: an estimated error within
    \code{max(abstol, reltol * value)}.}
}
\details{
  Variables with both limits infinite are set aside, the others reordered and the
  probability turned into an integral over the unit cube of one dimension less, integrated
  by globally adaptive subregion cubature in passes of growing budgets until the combined
  error estimate meets the tolerance or \code{maxcalls} is spent. One or two bounded
  variables (normal) and one (t) are answered directly, with an error of about 2e-16.

  Outside the domain: a \code{lower} entry of \code{Inf} or an \code{upper} entry of
  \code{-Inf} is an empty interval and gives 0 without computation. A singular correlation
  matrix is accepted; its degenerate variables are fixed by the others. Every other input
  problem is an error (see the examples), before any computation.
}
\value{
  The probability, a single number with attributes \code{"error"} (the estimated absolute
  error) and \code{"status"}: 0 when the error estimate met the tolerance, 1 when the budget
  ran out first, in which case a warning is given too. A \code{maxcalls} below one
  application of the cubature rule for the problem is an error.
}
\examples{
corr <- matrix(0.5, 3, 3); diag(corr) <- 1
p <- tv_normal_rect(c(-Inf, -Inf, -Inf), c(0, 0, 0), corr)  # 1/4 exactly
c(p, attr(p, "error"), attr(p, "status"))
tv_t_rect(c(-1, -1), c(1, 2), nu = 4, corr = matrix(c(1, 0.3, 0.3, 1), 2))
# A covariance matrix and a mean give the same probability as the standardised form.
sigma <- diag(c(2, 3)) \%*\% matrix(c(1, 0.3, 0.3, 1), 2) \%*\% diag(c(2, 3))
tv_t_rect(c(-1, -2), c(3, 7), nu = 4, sigma = sigma, mean = c(1, 1))
try(tv_normal_rect(c(0, 1), c(1, 0)))  # lower exceeds upper: an error
}
