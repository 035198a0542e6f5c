#!/usr/bin/python3
"""Fits the correlation of a trivariate probit model by plain gradient ascent on the
log-likelihood, with the probabilities and their gradients from tavolimbra.

Model: latent Z ~ N(mu, R(rho)), R with unit diagonal and all correlations rho, observed
y_j = 1 when Z_j > 0. The probability of a response pattern y is that of a rectangle
(Z_j in (0, inf) where y_j = 1, in (-inf, 0] where y_j = 0), so with c_k observations of
pattern k the log-likelihood is sum_k c_k log P_k(rho) and its derivative
sum_k c_k (dP_k/drho) / P_k, where dP_k/drho sums the matrix gradient over the off-diagonal
entries (rho moves all of them). The means are taken as known; the data are simulated.

usage: /usr/bin/python3 examples/probit_fit.py [--observations 4000] [--rho 0.45]
"""

import argparse
import itertools

import numpy as np

import tavolimbra as tv

MU = np.array([0.3, -0.2, 0.5])
TOL = 1e-9  # three variables: the adaptive rule reaches this in a few thousand evaluations


def correlation(rho):
    return np.full((3, 3), rho) + (1 - rho) * np.eye(3)


def simulate(observations, rho, seed=7):
    rng = np.random.default_rng(seed)
    z = rng.multivariate_normal(MU, correlation(rho), size=observations)
    patterns = np.array(list(itertools.product([0, 1], repeat=3)))
    y = (z > 0).astype(int)
    counts = np.array([np.count_nonzero((y == p).all(axis=1)) for p in patterns])
    return patterns, counts


def rectangles(patterns):
    lower = np.where(patterns == 1, 0.0, -np.inf)
    upper = np.where(patterns == 1, np.inf, 0.0)
    return lower, upper


def log_likelihood(rho, patterns, counts):
    lower, upper = rectangles(patterns)
    p = tv.mvn_cdf(upper, MU, correlation(rho), lower=lower, abs_tol=TOL)
    return float(counts @ np.log(p))


def score(rho, patterns, counts):
    """The log-likelihood and its derivative in rho, from one batch of gradients."""
    lower, upper = rectangles(patterns)
    g = tv.mvn_gradient(upper, MU, correlation(rho), lower=lower, abs_tol=TOL)
    off_diagonal = ~np.eye(3, dtype=bool)
    dp = g.cov[:, off_diagonal].sum(axis=1)
    return float(counts @ np.log(g.value)), float(counts @ (dp / g.value))


def fit(patterns, counts, start=0.0, step=1.0, iterations=200, tolerance=1e-7):
    rho = start
    n = counts.sum()
    history = []
    for _ in range(iterations):
        ll, d = score(rho, patterns, counts)
        history.append((rho, ll, d))
        change = step * d / n
        rho = float(np.clip(rho + change, -0.49, 0.99))  # R stays positive definite
        if abs(change) < tolerance:
            break
    return rho, history


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--observations", type=int, default=4000)
    parser.add_argument("--rho", type=float, default=0.45)
    args = parser.parse_args(argv)
    patterns, counts = simulate(args.observations, args.rho)

    # The analytic derivative against a central difference of the log-likelihood.
    h = 1e-5
    _, d = score(0.2, patterns, counts)
    fd = (log_likelihood(0.2 + h, patterns, counts) -
          log_likelihood(0.2 - h, patterns, counts)) / (2 * h)
    print(f"d loglik / d rho at 0.2: gradient {d:.6f}, central difference {fd:.6f}")

    rho, history = fit(patterns, counts)
    for k, (r, ll, dd) in enumerate(history[:5] + history[-1:]):
        print(f"step {k if k < 5 else len(history) - 1:3d}: rho {r:.6f}  loglik {ll:.6f}  "
              f"d/drho {dd:.4f}")
    grid = np.linspace(max(-0.45, rho - 0.05), min(0.95, rho + 0.05), 101)
    best = grid[np.argmax([log_likelihood(r, patterns, counts) for r in grid])]
    print(f"fitted rho {rho:.5f} after {len(history)} steps (simulated with {args.rho}); "
          f"likelihood grid maximum {best:.5f}")
    return rho, best, d, fd


if __name__ == "__main__":
    main()
