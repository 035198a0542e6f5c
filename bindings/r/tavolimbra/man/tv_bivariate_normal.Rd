\name{tv_bivariate_normal}
\alias{tv_bivariate_normal}
\alias{tv_bivariate_t}
\title{Bivariate Normal and t Rectangle Probabilities}
\description{
  \eqn{P(l_1 \le X \le u_1, l_2 \le Y \le u_2)} for standard bivariate normal or Student t
  variables with correlation \code{rho}, one probability per row.
}
\usage{
tv_bivariate_normal(lower, upper, rho)
tv_bivariate_t(lower, upper, rho, nu)
}
\arguments{
  \item{lower, upper}{the limits: a vector of 2 (one rectangle) or a matrix with 2 columns
    (one rectangle per row); \code{-Inf} and \code{Inf} where a side is open.}
  \item{rho}{correlations between -1 and 1, one per row or one for all rows.}
  \item{nu}{degrees of freedom, one per row or one for all: whole numbers from 1 to 1e9, or
    \code{Inf} for the normal.}
}
\details{
  Quadrants and half-planes are rectangles with infinite limits. The normal values come from
  Gauss-Legendre quadrature of the bivariate normal's integral over its correlation, the t
  values from a finite series exact for integer \code{nu}, both to about 1e-15.

  Outside the domain: an \code{NA} or \code{NaN} anywhere in a row gives \code{NA} for that
  row; an empty interval (\code{lower} \code{Inf} or \code{upper} \code{-Inf}) gives 0;
  \code{lower} above \code{upper}, \code{|rho| > 1}, an invalid \code{nu} or lengths that
  do not recycle are errors.
}
\value{A numeric vector with one probability per row.}
\examples{
tv_bivariate_normal(c(-Inf, -Inf), c(0, 0), rho = c(-0.5, 0, 0.5))  # 1/4 + asin(rho)/(2 pi)
tv_bivariate_t(rbind(c(-1, -Inf), c(0, 0)), rbind(c(1, 2), c(Inf, Inf)), rho = 0.3, nu = 5)
}
