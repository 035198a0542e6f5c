\name{tv_normal_cdf}
\alias{tv_normal_cdf}
\alias{tv_normal_quantile}
\alias{tv_t_cdf}
\alias{tv_t_quantile}
\title{Univariate Normal and t Distribution Functions and Quantiles}
\description{
  The standard normal and Student t distribution functions and their inverses, elementwise.
}
\usage{
tv_normal_cdf(q)
tv_normal_quantile(p)
tv_t_cdf(q, nu)
tv_t_quantile(p, nu)
}
\arguments{
  \item{q}{numeric values (any shape; the result keeps it).}
  \item{p}{probabilities between 0 and 1.}
  \item{nu}{degrees of freedom: whole numbers from 1 to 1e9, or \code{Inf} for the normal;
    recycled against \code{q} or \code{p}.}
}
\details{
  The normal distribution function is a Chebyshev series accurate to a few units in the last
  place, the t distribution function a closed form for integer \code{nu} with an absolute
  accuracy of about 1e-16. The quantiles are rational approximations (normal) and a starting
  value refined by one Halley step (t); for \code{p} within about 1e-12 of 0 or 1 the t
  quantile is only as accurate as the absolute accuracy of the t distribution function
  allows, and for \code{nu} = 1 its closed form, computed from \code{2 p - 1}, stops growing
  near \code{-1.6e16} for \code{p} below about 1e-16 (and likewise near 1).

  Outside the domain: \code{NA} gives \code{NA} and \code{NaN} gives \code{NaN}; the
  quantiles are \code{-Inf} at 0 and \code{Inf} at 1, and \code{p} outside [0, 1] is an
  error, as is an invalid \code{nu}.
}
\value{A numeric vector (or array) of the common length.}
\examples{
tv_normal_cdf(c(-1, 0, 2.5))
tv_normal_quantile(c(0, 0.025, 0.5, 1))
tv_t_cdf(2, nu = c(1, 3, 10, Inf))
tv_t_quantile(0.975, nu = 10)
}
