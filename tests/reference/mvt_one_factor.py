#!/usr/bin/env python3
"""Multivariate Student t rectangle probabilities with one-factor correlations.

A standardised t vector with nu degrees of freedom is X = Y / S with Y multivariate normal and
S = sqrt(W / nu), W chi-square with nu degrees of freedom, independent of Y. With correlations
rho_ij = lambda_i * lambda_j, Y_i = lambda_i Z + sqrt(1 - lambda_i^2) E_i with independent
standard normal Z, E_i, so

    P(a < X < b) = int_0^inf f_S(s) int phi(z) prod_i [Phi((b_i s - lambda_i z)/s_i)
                                                   - Phi((a_i s - lambda_i z)/s_i)] dz ds,

s_i = sqrt(1 - lambda_i^2) and f_S(s) = 2 (nu/2)^(nu/2) s^(nu-1) exp(-nu s^2/2) / Gamma(nu/2).
Both integrals are Gauss-Legendre sums over fixed splits of the axes, evaluated with mpmath at
20 digits; every probability is computed twice, with 12 and with 16 nodes per piece, and the two
must agree to 1e-12 (the difference is written beside the value). Inputs are exact binary64
values: the lambdas are multiples of 1/16 (their products are exact), the limits multiples of
1/8.

Kinds: negative = no limit (factor 1), 0 = (-inf, b], 1 = [a, +inf), 2 = [a, b]. Unused limit
slots hold 0; unused variables (beyond n) hold lambda 0 and kind -1.

Run with Debian's python3-mpmath: /usr/bin/python3 mvt_one_factor.py (writes
mvt_one_factor.csv beside this script; about four minutes on three cores).
"""
import multiprocessing
import os
import random

import mpmath as mp

mp.mp.dps = 20
MAXN = 20
ONE = mp.mpf(1)
ZERO = mp.mpf(0)
NUS = (1, 3, 5, 10, 30)
DIMENSIONS = (2, 3, 4, 5, 7, 10, 14, 20)
Z_SPLITS = (-9, -5.5, -3, -1.5, 0, 1.5, 3, 5.5, 9)
S_SPLITS = (0, 0.3, 0.6, 0.85, 1.1, 1.4, 2, 3, 5, 9)


def gauss_legendre(splits, degree):
    """Nodes and weights of a degree-`degree` rule on every piece between the splits."""
    xs, ws = [], []
    nodes = _legendre(degree)
    for lo, hi in zip(splits[:-1], splits[1:]):
        lo, hi = mp.mpf(lo), mp.mpf(hi)
        half = (hi - lo) / 2
        mid = (hi + lo) / 2
        for x, w in nodes:
            xs.append(mid + half * x)
            ws.append(half * w)
    return xs, ws


def _legendre(m):
    """Gauss-Legendre nodes and weights on [-1, 1] by Newton's method on P_m."""
    out = []
    for k in range(1, m + 1):
        x = mp.cos(mp.pi * (k - mp.mpf(1) / 4) / (m + mp.mpf(1) / 2))
        for _ in range(100):
            p0, p1 = mp.mpf(1), x
            for j in range(2, m + 1):
                p0, p1 = p1, ((2 * j - 1) * x * p1 - (j - 1) * p0) / j
            dp = m * (x * p1 - p0) / (x * x - 1)
            dx = p1 / dp
            x -= dx
            if abs(dx) < mp.mpf(10) ** (-mp.mp.dps - 2):
                break
        p0, p1 = mp.mpf(1), x
        for j in range(2, m + 1):
            p0, p1 = p1, ((2 * j - 1) * x * p1 - (j - 1) * p0) / j
        dp = m * (x * p1 - p0) / (x * x - 1)
        out.append((x, 2 / ((1 - x * x) * dp * dp)))
    return out


def probability(nu, lambdas, lower, upper, kinds, degree):
    terms = []
    for lam, a, b, k in zip(lambdas, lower, upper, kinds):
        if k < 0:
            continue
        lam = mp.mpf(lam)
        # Phi(x) = erfc(-x/sqrt(2))/2; si is 1/(sqrt(2) s_i).
        terms.append((lam, 1 / mp.sqrt(2 * (1 - lam * lam)), None if k == 0 else mp.mpf(a),
                      None if k == 1 else mp.mpf(b)))
    zs, zw = gauss_legendre(Z_SPLITS, degree)
    ss, sw = gauss_legendre(S_SPLITS, degree)
    half_nu = mp.mpf(nu) / 2
    log_norm = mp.log(2) + half_nu * mp.log(half_nu) - mp.loggamma(half_nu)
    zweights = [w * mp.npdf(z) for z, w in zip(zs, zw)]
    total = mp.mpf(0)
    for s, ws in zip(ss, sw):
        density = mp.exp(log_norm + (nu - 1) * mp.log(s) - nu * s * s / 2)
        inner = mp.mpf(0)
        for z, wz in zip(zs, zweights):
            v = wz
            for lam, si, lo, hi in terms:
                p_hi = ONE if hi is None else mp.erfc((lam * z - hi * s) * si) / 2
                p_lo = ZERO if lo is None else mp.erfc((lam * z - lo * s) * si) / 2
                v *= p_hi - p_lo
            inner += v
        total += ws * density * inner
    return total


def make_cases():
    rng = random.Random(20240617)
    cases = []
    for n in DIMENSIONS:
        for nu in NUS:
            top = 14 if (n + nu) % 2 == 0 else 11
            lambdas = [rng.randint(-top, top) / 16.0 for _ in range(n)]
            if nu == 10 and n <= 6:
                lambdas = [0.0] * n  # uncorrelated, yet coupled through the common scale
            lower, upper, kinds = [], [], []
            for i in range(n):
                r = rng.random()
                if r < 0.08 and n > 2:
                    k = -1
                elif r < 0.33:
                    k = 0
                elif r < 0.55:
                    k = 1
                else:
                    k = 2
                # Wide enough intervals that high dimensions keep a sizeable probability.
                a = rng.randint(-20, -2) / 8.0
                b = a + rng.randint(12, 40) / 8.0
                lower.append(0.0 if k <= 0 else a)
                upper.append(0.0 if k == 1 or k < 0 else b)
                kinds.append(k)
            cases.append((n, nu, lambdas, lower, upper, kinds))
    return cases


def evaluate(case):
    n, nu, lam, lo, up, kd = case
    coarse = probability(nu, lam, lo, up, kd, 12)
    fine = probability(nu, lam, lo, up, kd, 16)
    diff = abs(fine - coarse)
    if diff > mp.mpf(10) ** -12:
        raise RuntimeError("no agreement for n=%d nu=%d: %s %s" % (n, nu, coarse, fine))
    return fine, diff


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "mvt_one_factor.csv")
    cases = make_cases()
    with multiprocessing.Pool(3) as pool:
        results = pool.map(evaluate, cases)
    cols = (["n", "nu"] + ["lambda%d" % (i + 1) for i in range(MAXN)]
            + ["lower%d" % (i + 1) for i in range(MAXN)]
            + ["upper%d" % (i + 1) for i in range(MAXN)]
            + ["kind%d" % (i + 1) for i in range(MAXN)]
            + ["probability", "quadrature_difference"])
    with open(out, "w") as fh:
        fh.write("# Generated by mvt_one_factor.py (mpmath %s, 20 digits): multivariate t\n"
                 % mp.__version__)
        fh.write("# probabilities with correlations lambda_i*lambda_j by a two-dimensional "
                 "integral over the chi scale and the common factor.\n")
        fh.write(",".join(cols) + "\n")
        for (n, nu, lam, lo, up, kd), (p, diff) in zip(cases, results):
            pad = MAXN - n
            row = ([str(n), str(nu)] + [repr(x) for x in lam + [0.0] * pad]
                   + [repr(x) for x in lo + [0.0] * pad]
                   + [repr(x) for x in up + [0.0] * pad]
                   + [str(k) for k in kd + [-1] * pad]
                   + [mp.nstr(p, 17, min_fixed=-100, max_fixed=100),
                      mp.nstr(diff, 3, min_fixed=-100, max_fixed=100)])
            fh.write(",".join(row) + "\n")


if __name__ == "__main__":
    main()
