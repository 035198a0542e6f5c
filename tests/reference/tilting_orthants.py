#!/usr/bin/python3
"""Log-probabilities of one-factor orthants P(X_i <= b_i), X ~ N(0, Sigma) with
Sigma_ij = l_i l_j (i != j) and unit diagonal, by mpmath quadrature of the one-dimensional
integral  P = int phi(t) prod_i Phi((b_i - l_i t) / sqrt(1 - l_i^2)) dt  at 30 digits.

Writes tilting_orthants.csv with rows  group,n,log_p,b_1..b_n,l_1..l_n.  Loadings are
multiples of 1/1024 and limits multiples of 1/64, so the C++ side builds the same matrix
exactly (l_i l_j is exact in binary64).
group 0: equicorrelated (l_i = l) and random one-factor orthants with limits in [-5, -3];
group 1: far tails down to P near 1e-300 at n = 10 to 100.
"""
import random

import mpmath as mp

mp.mp.dps = 30


def log_orthant(b, l):
    b = [mp.mpf(x) for x in b]
    l = [mp.mpf(x) for x in l]
    s = [mp.sqrt(1 - x * x) for x in l]

    def log_integrand(t):
        v = -t * t / 2 - mp.log(2 * mp.pi) / 2
        for bi, li, si in zip(b, l, s):
            v += mp.log(mp.ncdf((bi - li * t) / si))
        return v

    return log_of_integral(log_integrand)


def log_of_integral(log_integrand):
    """log of the integral over the line of exp(log_integrand), a log-concave function: its peak
    found, and the integral taken around it relative to it."""
    peak = mp.findroot(lambda t: mp.diff(log_integrand, t), mp.mpf(0))
    top = log_integrand(peak)
    width = 1 / mp.sqrt(-mp.diff(log_integrand, peak, 2))
    pts = [peak + k * width for k in range(-40, 41, 4)]
    val = mp.quad(lambda t: mp.exp(log_integrand(t) - top), pts)
    return top + mp.log(val)


def dyadic(x, scale):
    return round(x * scale) / scale


def main():
    rows = []
    for n in (2, 3, 5, 8, 12):
        for rho in (0.1, 0.3, 0.5, 0.7, 0.9):
            lam = dyadic(rho ** 0.5, 1024)
            for b in (-3.0, -4.0, -5.0):
                rows.append((0, [b] * n, [lam] * n))
    rng = random.Random(20261222)
    for k in range(45):
        n = rng.randint(3, 12)
        b = [dyadic(rng.uniform(-5, -3), 64) for _ in range(n)]
        l = [dyadic(rng.uniform(-0.2, 0.95), 1024) for _ in range(n)]
        rows.append((0, b, l))
    for n, lam, b in ((10, 0.5, -20.5), (20, 0.5, -19.5), (50, 0.5, -18.5), (100, 0.5, -18.0),
                      (100, 0.25, -6.0), (30, 0.75, -12.0), (20, 0.5, -21.0)):
        rows.append((1, [b] * n, [lam] * n))

    with open(__file__.replace(".py", ".csv"), "w") as out:
        out.write("# group,n,log_p,b_1..b_n,l_1..l_n\n")
        out.write("group,n,log_p\n")
        for group, b, l in rows:
            v = log_orthant(b, l)
            cells = [str(group), str(len(b)), mp.nstr(v, 20)] + [repr(x) for x in b]
            cells += [repr(x) for x in l]
            out.write(",".join(cells) + "\n")


if __name__ == "__main__":
    main()
