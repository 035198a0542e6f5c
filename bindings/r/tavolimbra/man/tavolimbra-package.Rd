\name{tavolimbra-package}
\alias{tavolimbra-package}
\alias{tavolimbra}
\docType{package}
\title{Multivariate Normal and t Probabilities over Rectangles}
\description{
  Rectangle probabilities of the multivariate normal and Student t distributions
  (\code{\link{tv_normal_rect}}, \code{\link{tv_t_rect}}, and many at once on a pool of
  threads with \code{\link{tv_rect_batch}}), bivariate rectangle probabilities
  (\code{\link{tv_bivariate_normal}}, \code{\link{tv_bivariate_t}}) and the univariate
  distribution functions and quantiles (\code{\link{tv_normal_cdf}} and others), from the
  Tavolimbra library's own C++ sources compiled into the package.
}
\details{
  The library keeps process-wide state for the rectangle probabilities and the t quantile;
  R calls it from one thread, so that is never shared. \code{\link{tv_rect_batch}} runs
  its threads on the library's reentrant interface instead, each with its own state.
}
