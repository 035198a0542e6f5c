\name{tv_rect_batch}
\alias{tv_rect_batch}
\title{Many Rectangle Probabilities on a Pool of Threads}
\description{
  Computes many multivariate normal and t rectangle probabilities in one call, shared among
  a pool of threads, each with its own working state. Every result is the one
  \code{\link{tv_normal_rect}} or \code{\link{tv_t_rect}} gives for the same arguments, to
  the last bit.
}
\usage{
tv_rect_batch(problems, threads = 1L)
}
\arguments{
  \item{problems}{a list of problems, each a list of named arguments of
    \code{tv_normal_rect} (\code{lower}, \code{upper}, \code{corr}, \code{sigma},
    \code{mean}, \code{maxcalls}, \code{abstol}, \code{reltol}, with the same defaults)
    and optionally \code{nu}: without it, or with \code{nu = Inf}, the problem is normal,
    otherwise Student t with \code{nu} degrees of freedom.}
  \item{threads}{the number of threads, a whole number from 0 to 1024; 0 takes one per
    processor. No more threads start than there are problems.}
}
\details{
  Every problem is checked and standardised before any computation. Threads take the next
  problem as they become free, so problems of very different cost balance out.

  Outside the domain: an argument that \code{tv_normal_rect} or \code{tv_t_rect} would
  refuse, an unknown argument name or a problem that is not a list of named arguments is an
  error naming the problem's position, before any computation; so is a \code{maxcalls}
  below one application of the cubature rule, after the computation. An empty list gives a
  data frame without rows.
}
\value{
  A data frame with one row per problem, in the order given: \code{value} (the
  probability), \code{error} (its estimated absolute error) and \code{status} (0 when the
  error estimate met the tolerance, 1 when the budget ran out first; then one warning says
  how many problems did).
}
\seealso{\code{\link{tv_normal_rect}}}
\examples{
corr <- matrix(0.5, 3, 3); diag(corr) <- 1
problems <- list(
  list(lower = rep(-Inf, 3), upper = c(0, 0, 0), corr = corr),            # 1/4
  list(lower = c(-1, -Inf, 0.5), upper = c(1, 1.5, Inf), nu = 3, corr = corr),
  list(lower = -1, upper = 1))
tv_rect_batch(problems, threads = 2)
}
