#!/usr/bin/env Rscript
# The package's univariate functions against base R's in one session: ns per element on the
# same inputs (x uniform on [-8, 8], p uniform on (0, 1)), best of three runs each, and the
# ratio base R / tavolimbra (above 1: tavolimbra is faster).
#
# usage: Rscript bindings/r/benchmarks/univariate_vs_base.R [elements = 1e6]
library(tavolimbra)
args <- commandArgs(trailingOnly = TRUE)
size <- if (length(args) >= 1L) as.numeric(args[1L]) else 1e6
set.seed(20270102L)
x <- runif(size, -8, 8)
p <- runif(size)
best <- function(expr) {
  f <- function() eval(expr, parent.frame(2))
  min(vapply(1:3, function(i) system.time(f())[["elapsed"]], 0)) / size * 1e9
}
cases <- list(
  list("pnorm(x)", quote(tv_pnorm(x)), quote(pnorm(x))),
  list("qnorm(p)", quote(tv_qnorm(p)), quote(qnorm(p))),
  list("pt(x, 3)", quote(tv_pt(x, 3)), quote(pt(x, 3))),
  list("pt(x, 30)", quote(tv_pt(x, 30)), quote(pt(x, 30))),
  list("pt(x, 3, lower.tail = FALSE)", quote(tv_pt(x, 3, lower.tail = FALSE)),
       quote(pt(x, 3, lower.tail = FALSE))),
  list("pt(x, 3, log.p = TRUE)", quote(tv_pt(x, 3, log.p = TRUE)), quote(pt(x, 3, log.p = TRUE))),
  list("qt(p, 3)", quote(tv_qt(p, 3)), quote(qt(p, 3))),
  list("qt(p, 30)", quote(tv_qt(p, 30)), quote(qt(p, 30))),
  list("dt(x, 3)", quote(tv_dt(x, 3)), quote(dt(x, 3))),
  list("dt(x, 30)", quote(tv_dt(x, 30)), quote(dt(x, 30))))
# pt and qt over the range of df.
for (df in c(1, 2, 5, 10, 100, 1e4)) {
  cases[[length(cases) + 1L]] <- list(sprintf("pt(x, %g)", df), bquote(tv_pt(x, .(df))),
                                      bquote(pt(x, .(df))))
  cases[[length(cases) + 1L]] <- list(sprintf("qt(p, %g)", df), bquote(tv_qt(p, .(df))),
                                      bquote(qt(p, .(df))))
}
cat(sprintf("%d elements, best of three, ns per element\n", size))
cat("| function | tavolimbra | base R | base R / tavolimbra |\n|---|---:|---:|---:|\n")
for (case in cases) {
  ours <- best(case[[2]])
  theirs <- best(case[[3]])
  cat(sprintf("| `%s` | %.1f | %.1f | %.2f |\n", case[[1]], ours, theirs, theirs / ours))
}
