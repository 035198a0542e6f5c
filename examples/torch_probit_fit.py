#!/usr/bin/python3
"""Fits a trivariate probit regression (coefficients and the correlation matrix of the latent
errors) by maximum likelihood with torch.optim, the probabilities and their gradients from
tavolimbra.torch.

Model: for observation i with covariate x_i, latent Z_ij = a_j + b_j x_i + e_ij, e_i ~
N(0, R), and y_ij = 1 when Z_ij > 0. With s_ij = 2 y_ij - 1 the probability of the observed
pattern is P(s_ij e_ij < s_ij (a_j + b_j x_i) for all j), the lower orthant of
N(0, S_i R S_i), S_i = diag(s_i) at upper limits s_i * (a + b x_i). R is parametrised by an
unconstrained lower-triangular matrix whose rows are normalised to unit length (R = L L^T has
a unit diagonal and is positive definite for every parameter value), so the optimiser moves
freely and autograd carries the library's dP/dcov through S_i R S_i and the normalisation.
The data are simulated.

usage: /usr/bin/python3 examples/torch_probit_fit.py [--observations 400] [--steps 60]
"""

import argparse

import numpy as np
import torch

import tavolimbra.torch as tvt

TRUE_A = np.array([0.3, -0.2, 0.5])
TRUE_B = np.array([0.8, -0.5, 0.0])
TRUE_R = np.array([[1.0, 0.5, 0.2], [0.5, 1.0, -0.3], [0.2, -0.3, 1.0]])
TOL = 1e-6  # on log P: the relative error of each probability


def simulate(observations, seed=11):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=observations)
    e = rng.multivariate_normal(np.zeros(3), TRUE_R, size=observations)
    y = (TRUE_A + np.outer(x, TRUE_B) + e > 0).astype(float)
    return torch.tensor(x), torch.tensor(y)


def correlation(theta):
    """R = L L^T from the 3 free entries below the diagonal of L (unit diagonal before the
    rows are normalised)."""
    rows = torch.eye(3, dtype=torch.float64) + torch.zeros(3, 3, dtype=torch.float64).index_put(
        (torch.tensor([1, 2, 2]), torch.tensor([0, 0, 1])), theta)
    rows = rows / rows.norm(dim=1, keepdim=True)
    return rows @ rows.T


def log_likelihood(a, b, theta, x, y):
    s = 2 * y - 1
    upper = s * (a + x[:, None] * b)
    cov = correlation(theta) * (s[:, :, None] * s[:, None, :])
    return tvt.mvn_logcdf(upper, cov=cov, abs_tol=TOL).sum()


def fit(x, y, steps):
    a = torch.zeros(3, dtype=torch.float64, requires_grad=True)
    b = torch.zeros(3, dtype=torch.float64, requires_grad=True)
    theta = torch.zeros(3, dtype=torch.float64, requires_grad=True)
    optimizer = torch.optim.LBFGS([a, b, theta], lr=1, max_iter=steps,
                                  tolerance_grad=1e-6, tolerance_change=1e-10,
                                  line_search_fn="strong_wolfe")
    history = []

    def closure():
        optimizer.zero_grad()
        loss = -log_likelihood(a, b, theta, x, y) / len(x)
        loss.backward()
        history.append(float(loss))
        return loss

    optimizer.step(closure)
    return a.detach(), b.detach(), correlation(theta.detach()), history


def check_gradient(x, y, h=1e-4):
    """The largest difference between the autograd gradient of the log-likelihood at a test
    point and central differences of the log-likelihood itself, relative to the largest
    entry of the gradient."""
    point = [torch.tensor(v, dtype=torch.float64) for v in
             ([0.1, 0.0, 0.2], [0.3, -0.2, 0.1], [0.4, 0.1, -0.2])]
    params = [p.clone().requires_grad_() for p in point]
    log_likelihood(*params, x, y).backward()
    worst = 0.0
    with torch.no_grad():
        for k, p in enumerate(point):
            for j in range(3):
                step = torch.zeros(3, dtype=torch.float64)
                step[j] = h
                up = [q + step if i == k else q for i, q in enumerate(point)]
                down = [q - step if i == k else q for i, q in enumerate(point)]
                fd = (log_likelihood(*up, x, y) - log_likelihood(*down, x, y)) / (2 * h)
                worst = max(worst, abs(float(fd) - float(params[k].grad[j])))
    return worst / max(float(p.grad.abs().max()) for p in params)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--observations", type=int, default=400)
    parser.add_argument("--steps", type=int, default=60)
    args = parser.parse_args(argv)
    x, y = simulate(args.observations)
    worst = check_gradient(x, y)
    print(f"largest difference between the autograd gradient and central differences, "
          f"relative to the gradient: {worst:.1e}")
    a, b, r, history = fit(x, y, args.steps)
    with torch.no_grad():
        theta = torch.linalg.cholesky(torch.tensor(TRUE_R))
        theta = (theta / theta.diagonal()[:, None])[np.tril_indices(3, -1)]
        at_truth = -float(log_likelihood(torch.tensor(TRUE_A), torch.tensor(TRUE_B), theta, x,
                                         y)) / len(x)
    print(f"negative mean log-likelihood: {history[0]:.6f} at the start, {history[-1]:.6f} "
          f"after {len(history)} evaluations ({at_truth:.6f} at the simulated parameters)")
    np.set_printoptions(precision=3, suppress=True)
    print("intercepts", a.numpy(), "(simulated with", TRUE_A, ")")
    print("slopes    ", b.numpy(), "(simulated with", TRUE_B, ")")
    print("correlations", r.numpy()[np.tril_indices(3, -1)], "(simulated with",
          TRUE_R[np.tril_indices(3, -1)], ")")
    return dict(a=a.numpy(), b=b.numpy(), r=r.numpy(), history=history, worst=worst,
                at_truth=at_truth)


if __name__ == "__main__":
    main()
