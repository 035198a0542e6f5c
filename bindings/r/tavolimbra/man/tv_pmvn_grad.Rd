\name{tv_pmvn_grad}
\alias{tv_pmvn_grad}
\alias{tv_pmvt_grad}
\title{Gradients of Multivariate Normal and t Rectangle Probabilities}
\description{
  The probability of a rectangle and its derivatives with respect to the lower and upper
  limits, the mean and the entries of the covariance (or scale) matrix, each with an error
  estimate: what gradient-based fitting of a likelihood made of such probabilities needs.
}
\usage{
tv_pmvn_grad(lower = -Inf, upper = Inf, mean = 0, sigma = NULL, corr = NULL,
             abstol = tv_defaults()$abstol, reltol = tv_defaults()$reltol,
             maxevals = tv_defaults()$maxevals,
             method = c("auto", "adaptive", "lattice"), seed = NULL, threads = 1L)
tv_pmvt_grad(lower = -Inf, upper = Inf, df, mean = 0, sigma = NULL, corr = NULL,
             abstol = tv_defaults()$abstol, reltol = tv_defaults()$reltol,
             maxevals = tv_defaults()$maxevals,
             method = c("auto", "adaptive", "lattice"), seed = NULL, threads = 1L)
}
\arguments{
  \item{lower, upper, df, mean, sigma, corr, abstol, reltol, maxevals, method, seed,
    threads}{as for \code{\link{tv_pmvn}}; the tolerances apply to the probability and to
    each conditional probability the derivatives are made of.}
}
\details{
  \eqn{\partial P / \partial b_i} is the marginal density at \eqn{b_i} times the
  probability of the other variables given \eqn{X_i = b_i} (and likewise, with a minus
  sign, for \eqn{a_i}); \eqn{\partial P / \partial \mu = -(\partial P / \partial a +
  \partial P / \partial b)}; the matrix derivatives come from Plackett's identity (for
  Student t they need \code{df > 2}). Infinite limits contribute 0.

  The matrix derivative treats \eqn{\Sigma_{ij}} and \eqn{\Sigma_{ji}} as separate entries,
  each carrying half of the derivative along the symmetric pair: for any symmetric change
  \code{D} of the matrix, \code{sum(sigma * D)} is the change of the probability. The
  derivative along a correlation \eqn{\rho_{ij}} (one parameter for both entries) is
  \code{2 * sigma[i, j]}.

  Where a derivative does not exist (every matrix entry at a singular matrix, a limit on a
  point mass of a degenerate variable, an empty interval's limits) the entry is \code{NaN}
  and \code{undefined} is \code{TRUE}. The rectangles of one call are computed one after
  another, each with \code{threads} threads.
}
\value{
  A list: \code{value}, the probabilities with the attributes of \code{\link{tv_pmvn}}'s
  result; \code{lower}, \code{upper}, \code{mean}, the derivatives with respect to them;
  \code{sigma}, the derivatives with respect to the matrix entries; \code{error}, a list of
  the same four with their error estimates; \code{undefined}, a logical per rectangle. For
  one rectangle (vector limits) \code{lower}, \code{upper} and \code{mean} are vectors and
  \code{sigma} an \eqn{n \times n}{n x n} matrix; for several (a limit matrix) they are
  matrices with one row per rectangle and a \code{rows x n x n} array.
}
\seealso{\code{\link{tv_pmvn}}}
\examples{
corr <- matrix(0.5, 3, 3); diag(corr) <- 1
g <- tv_pmvn_grad(lower = -Inf, upper = c(0, 0, 0), sigma = corr)
g$upper                 # each the density at 0 times a bivariate orthant
2 * g$sigma[2, 1]       # d P / d rho_21 = 1 / (4 pi sqrt(1 - 0.25))
tv_pmvt_grad(c(-1, -Inf, 0.5), c(1, 1.5, Inf), df = 5, sigma = corr)$mean
}
