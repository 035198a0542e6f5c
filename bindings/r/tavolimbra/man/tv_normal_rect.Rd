\name{tv_normal_rect}
\alias{tv_normal_rect}
\alias{tv_t_rect}
\alias{tv_rect_batch}
\alias{tv_bivariate_normal}
\alias{tv_bivariate_t}
\alias{tv_normal_cdf}
\alias{tv_normal_quantile}
\alias{tv_t_cdf}
\alias{tv_t_quantile}
\title{The Functions of Earlier Versions}
\description{
  The functions of earlier versions of the package, kept so that code written for them
  still runs. Each is a thin wrapper of the functions named below; new code should call
  those.
}
\usage{
tv_normal_rect(lower, upper, corr = NULL, sigma = NULL, mean = NULL,
               maxcalls = 100000, abstol = 1e-6, reltol = 0)
tv_t_rect(lower, upper, nu, corr = NULL, sigma = NULL, mean = NULL,
          maxcalls = 100000, abstol = 1e-6, reltol = 0)
tv_rect_batch(problems, threads = 1L)
tv_bivariate_normal(lower, upper, rho)
tv_bivariate_t(lower, upper, rho, nu)
tv_normal_cdf(q)
tv_normal_quantile(p)
tv_t_cdf(q, nu)
tv_t_quantile(p, nu)
}
\arguments{
  \item{lower, upper}{the limits, as for \code{\link{tv_pmvn}} (one rectangle) and
    \code{\link{tv_pbvn}}.}
  \item{corr, sigma, mean}{as for \code{\link{tv_pmvn}}.}
  \item{nu}{degrees of freedom (\code{df} of the new functions).}
  \item{maxcalls}{the budget of integrand evaluations (\code{maxevals}).}
  \item{abstol, reltol}{the requested accuracy.}
  \item{problems}{a list of problems, each a list of named arguments of
    \code{tv_normal_rect} (\code{lower}, \code{upper}, \code{corr}, \code{sigma},
    \code{mean}, \code{maxcalls}, \code{abstol}, \code{reltol}) and optionally \code{nu}.}
  \item{threads}{the number of threads, 0 for one per processor.}
  \item{rho}{correlations, one per row.}
  \item{q, p}{quantiles and probabilities.}
}
\details{
  \code{tv_normal_rect} and \code{tv_t_rect} are \code{\link{tv_pmvn}} and
  \code{\link{tv_pmvt}} with \code{maxevals = maxcalls}; \code{tv_rect_batch} computes its
  problems as one batch on a pool of threads; \code{tv_bivariate_normal} and
  \code{tv_bivariate_t} are \code{\link{tv_pbvn}} and \code{\link{tv_pbvt}} without
  attributes; \code{tv_normal_cdf}, \code{tv_normal_quantile}, \code{tv_t_cdf} and
  \code{tv_t_quantile} are \code{\link{tv_pnorm}}, \code{\link{tv_qnorm}},
  \code{\link{tv_pt}} and \code{\link{tv_qt}}.

  Since these functions became wrappers, their arguments are checked by the library, with
  its messages: \code{nu} may be any positive number; an empty interval (lower above upper)
  gives 0 instead of an error; an \code{NA} limit in the bivariate functions is an error
  instead of \code{NA}; a probability outside [0, 1] gives \code{NaN} with a warning, as
  in base R, instead of an error.
}
\value{
  \code{tv_normal_rect} and \code{tv_t_rect}: the probability with the attributes
  \code{"error"} and \code{"status"} (0 when the tolerance was met, 1 when the budget ran
  out first, with a warning). \code{tv_rect_batch}: a data frame with the columns
  \code{value}, \code{error} and \code{status}, one row per problem. The others: numeric
  vectors.
}
\examples{
corr <- matrix(0.5, 3, 3); diag(corr) <- 1
tv_normal_rect(rep(-Inf, 3), c(0, 0, 0), corr)
tv_rect_batch(list(list(lower = rep(-Inf, 3), upper = c(0, 0, 0), corr = corr),
                   list(lower = -1, upper = 1, nu = 3)))
}
