#!/usr/bin/python3
"""Gradients of one-factor orthant probabilities by mpmath quadrature, for the benchmark's
measure of how often the reported errors cover the true ones.

X_i = l_i T + s_i E_i (T, E_i independent standard normals, s_i^2 = 1 - l_i^2), so Sigma is a
correlation matrix with Sigma_ij = l_i l_j; lower limits -inf, upper limits b_i. With
beta_i = (b_i - l_i t)/s_i and P_i = Phi(beta_i):
    P = int phi(t) prod_i P_i dt,
    dP/db_k = int phi(t) phi(beta_k)/s_k prod_{i != k} P_i dt,
    dP/dSigma_kk = -1/2 int phi(t) beta_k phi(beta_k)/s_k^2 prod_{i != k} P_i dt,
    dP/dSigma_km (k != m, each of the pair's two entries) =
        1/2 int phi(t) phi(beta_k) phi(beta_m)/(s_k s_m) prod_{i != k, m} P_i dt.
All integrands share the nodes: composite Gauss-Legendre (48 nodes on each of ten pieces of
[-9, 9]; phi(9) is 1e-18), 25 digits; n = 10 is checked against 96 nodes per piece.
The inputs are those of the benchmark's one_factor_orthant (written out with repr, so the C++
side reads the same doubles). Writes one_factor_gradient.csv:
    n, P, b_1..n, l_1..n, grad_b_1..n, grad_cov (n*n row-major).
"""
import math

import mpmath as mp
from mpmath.calculus.quadrature import GaussLegendre

mp.mp.dps = 25
cuts = [-9, -6, -4.5, -3, -1.5, 0, 1.5, 3, 4.5, 6, 9]


def nodes(degree):
    base = GaussLegendre(mp.mp).calc_nodes(degree, mp.mp.prec)
    out = []
    for a, b in zip(cuts[:-1], cuts[1:]):
        h = mp.mpf(b - a) / 2
        c = mp.mpf(a + b) / 2
        out += [(c + h * x, h * w) for x, w in base]
    return out


def case(b, l, degree):
    n = len(b)
    s = [mp.sqrt(1 - mp.mpf(x) ** 2) for x in l]
    value = mp.mpf(0)
    gb = [mp.mpf(0)] * n
    gc = [[mp.mpf(0)] * n for _ in range(n)]
    for t, w in nodes(degree):
        weight = w * mp.npdf(t)
        be = [(b[i] - l[i] * t) / s[i] for i in range(n)]
        P = [mp.ncdf(x) for x in be]
        d = [mp.npdf(be[i]) / s[i] for i in range(n)]
        prod = mp.fprod(P)
        value += weight * prod
        for k in range(n):
            rest = weight * prod / P[k]
            gb[k] += rest * d[k]
            gc[k][k] += -rest * be[k] * d[k] / (2 * s[k])
            for m in range(k + 1, n):
                v = rest / P[m] * d[k] * d[m] / 2
                gc[k][m] += v
                gc[m][k] += v
    return value, gb, gc


def inputs(n):
    # the benchmark's one_factor_orthant: the same double operations
    l = [0.3 + 0.5 * math.fmod(0.6180339887498949 * (i + 1), 1.0) for i in range(n)]
    b = [1.5 * math.fmod(0.7548776662466927 * (i + 1), 1.0) for i in range(n)]
    return b, l


if __name__ == "__main__":
    b, l = inputs(10)
    v5, g5, c5 = case(b, l, 5)
    v6, g6, c6 = case(b, l, 6)
    worst = max([abs(v5 - v6)] + [abs(x - y) for x, y in zip(g5, g6)] +
                [abs(c5[i][j] - c6[i][j]) for i in range(10) for j in range(10)])
    assert worst < 1e-15, worst
    with open("one_factor_gradient.csv", "w") as f:
        f.write("# n,P,b_1..n,l_1..n,grad_b_1..n,grad_cov_11..nn (one_factor_gradient.py)\n")
        for n in (10, 50, 100):
            b, l = inputs(n)
            value, gb, gc = case(b, l, 5)
            row = [str(n), mp.nstr(value, 20)] + [repr(x) for x in b] + [repr(x) for x in l]
            row += [mp.nstr(x, 20) for x in gb]
            row += [mp.nstr(gc[i][j], 20) for i in range(n) for j in range(n)]
            f.write(",".join(row) + "\n")
