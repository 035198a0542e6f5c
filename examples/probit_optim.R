#!/usr/bin/env Rscript
# A trivariate probit model fitted by maximum likelihood with optim(method = "BFGS") and the
# analytic gradient: three binary outcomes y_j = 1{mu_j + e_j > 0}, e ~ N(0, R) with one
# common correlation rho = tanh(theta) between the latent errors. The likelihood of an
# outcome pattern is a rectangle probability (each variable above or below -mu_j); its
# derivatives with respect to the mean and the matrix come from tv_pmvn_grad, so the score
# is exact up to the integration tolerance. The data are simulated from a fixed seed and
# counted by pattern, so each step costs eight probabilities and eight gradients.
#
# usage: Rscript examples/probit_optim.R [observations = 2000]

# The eight outcome patterns and their counts among `count` simulated observations.
simulate <- function(count, mu = c(0.3, -0.2, 0.5), rho = 0.4, seed = 20270102L) {
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  set.seed(seed)
  chol_r <- chol(matrix(rho, 3, 3) + diag(1 - rho, 3))
  latent <- matrix(stats::rnorm(count * 3), count, 3) %*% chol_r
  y <- (latent + matrix(mu, count, 3, byrow = TRUE)) > 0
  patterns <- as.matrix(expand.grid(0:1, 0:1, 0:1))
  key <- y %*% c(1, 2, 4)
  list(patterns = patterns,
       counts = vapply(patterns %*% c(1, 2, 4), function(k) sum(key == k), 0))
}

# Parameters: mu (3) and theta = atanh(rho). A pattern with y_j = 1 asks X_j = mu_j + e_j > 0,
# with y_j = 0 asks X_j <= 0: rectangles in X ~ N(mu, R).
correlation <- function(theta) matrix(tanh(theta), 3, 3) + diag(1 - tanh(theta), 3)
limits <- function(patterns) {
  list(lower = ifelse(patterns == 1, 0, -Inf), upper = ifelse(patterns == 1, Inf, 0))
}

negative_log_likelihood <- function(par, data, abstol = 1e-10) {
  box <- limits(data$patterns)
  p <- tavolimbra::tv_pmvn(box$lower, box$upper, mean = par[1:3],
                           sigma = correlation(par[4]), abstol = abstol)
  -sum(data$counts * log(as.vector(p))) / sum(data$counts)
}

# The objective is the mean over the observations, so that its scale (and optim's first
# step) does not grow with their number. d(-log L) = -sum_k counts_k / P_k dP_k: dP/dmu from the mean derivatives; dP/dtheta is
# sum(sigma * D) for the change D = dR/dtheta = (1 - rho^2) (11' - I) of the matrix.
negative_score <- function(par, data, abstol = 1e-10) {
  box <- limits(data$patterns)
  g <- tavolimbra::tv_pmvn_grad(box$lower, box$upper, mean = par[1:3],
                                sigma = correlation(par[4]), abstol = abstol)
  weight <- data$counts / as.vector(g$value)
  d_mu <- colSums(weight * g$mean)
  off_diagonal <- matrix(1, 3, 3) - diag(3)
  d_sigma <- apply(g$sigma, 1L, function(s) sum(s * off_diagonal))
  d_theta <- sum(weight * d_sigma) * (1 - tanh(par[4])^2)
  -unname(c(d_mu, d_theta)) / sum(data$counts)
}

fit <- function(data) {
  stats::optim(c(0, 0, 0, 0), negative_log_likelihood, negative_score, data = data,
               method = "BFGS", control = list(reltol = 1e-12))
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  count <- if (length(args) >= 1L) as.integer(args[1L]) else 2000L
  data <- simulate(count)
  start <- Sys.time()
  result <- fit(data)
  elapsed <- as.numeric(Sys.time() - start, units = "secs")
  cat(sprintf("%d observations, %d function and %d gradient calls, %.2f s, convergence %d\n",
              count, result$counts[1L], result$counts[2L], elapsed, result$convergence))
  cat(sprintf("mu = (%.4f, %.4f, %.4f), rho = %.4f (simulated from 0.3, -0.2, 0.5 and 0.4)\n",
              result$par[1L], result$par[2L], result$par[3L], tanh(result$par[4L])))
}
