\name{tavolimbra-package}
\alias{tavolimbra-package}
\alias{tavolimbra}
\docType{package}
\title{Multivariate Normal and t Probabilities over Rectangles}
\description{
  Rectangle probabilities of the multivariate normal and Student t distributions
  (\code{\link{tv_pmvn}}, \code{\link{tv_pmvt}}; a matrix of limits gives one probability
  per row, computed on a pool of threads), bivariate rectangle probabilities
  (\code{\link{tv_pbvn}}, \code{\link{tv_pbvt}}) and the univariate distribution functions
  and quantiles (\code{\link{tv_pnorm}}, \code{\link{tv_qnorm}}, \code{\link{tv_pt}},
  \code{\link{tv_qt}}), in the conventions of base R's \code{\link{pnorm}}: vectorised with
  recycling, \code{lower.tail} and \code{log.p}.
}
\details{
  The computations are those of the Tavolimbra C++ library, whose sources are compiled into
  the package: every argument is checked there, once, and its messages are the errors R
  shows. The package keeps no global state; a computation on several threads gives the same
  bits as on one. Long computations stop at a user interrupt (Ctrl-C) with the error
  \code{"interrupted"}.

  The functions of earlier versions still work: see \code{\link{tv_normal_rect}}.
}
