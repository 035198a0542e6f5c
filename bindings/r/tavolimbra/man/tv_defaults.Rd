\name{tv_defaults}
\alias{tv_defaults}
\title{The Library's Default Options}
\description{
  The defaults of the library's options, read from the library itself: they are the default
  values of \code{abstol}, \code{reltol} and \code{maxevals} in \code{\link{tv_pmvn}},
  \code{\link{tv_pmvt}} and their gradients, and \code{max_threads} is the largest
  \code{threads} accepted.
}
\usage{
tv_defaults()
}
\value{
  A list with the numbers \code{abstol}, \code{reltol}, \code{maxevals} and the integer
  \code{max_threads}.
}
\examples{
tv_defaults()$abstol
}
