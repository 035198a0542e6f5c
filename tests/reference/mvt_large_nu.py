#!/usr/bin/env python3
"""Multivariate t at large degrees of freedom: one trivariate rectangle, its integrand.

The problem: limits [-1, 1] x (-inf, 1.5] x [0.5, inf), all correlations 0.5, with nu = 719
(where rounding once put the last candidate's t probability above 1 and left it a zero
pivot), 10^6 - 1, 10^6, 10^6 + 1 and 2^31 - 21 (the largest the drivers accept).

1. The rectangle probability. X = Y / S with Y normal, Y_i = sqrt(1/2) Z + sqrt(1/2) E_i, and
   S = sqrt(W / nu), W chi-square with nu degrees of freedom, so
       P = int f_S(s) int phi(z) prod_i [Phi((b_i s - z/sqrt 2) sqrt 2) - Phi((a_i s - z/sqrt 2) sqrt 2)] dz ds.
   S has standard deviation about 1/sqrt(2 nu): the s axis is split at 1 + k/sqrt(2 nu),
   k = -12, -6, -3, 0, 3, 6, 12, and log f_S is taken through loggamma. The normal limit
   (S = 1) is written beside it.

2. The t integrand of the prepared problem at a few points. The preparation places the
   variables in the order 3, 1, 2 (kinds 1, 2, 0), which the test checks; with all
   correlations 0.5 the scaled Cholesky rows are (1), (1/sqrt 3, 1), (sqrt(3/8), sqrt(1/8), 1)
   and the limits 0.5; -2/sqrt 3, 2/sqrt 3; 1.5/sqrt(2/3). At point (x1, x2) the integrand is the
   product of conditional t probabilities with nu, nu + 1 and nu + 2 degrees of freedom and
   the running scale of sequential conditioning (each quantile t_i moves the scale by
   1/sqrt(1 + (t_i^2 - 1)/(nu + i))), evaluated here with the exact distribution function
   (regularised incomplete beta) and its exact inverse (Newton's method), at 40 digits (the
   rectangles at 20).

Run with Debian's python3-mpmath: /usr/bin/python3 mvt_large_nu.py (writes mvt_large_nu.csv
beside this script; a few minutes on five cores).
"""
import multiprocessing
import os

import mpmath as mp

mp.mp.dps = 20
HERE = os.path.dirname(os.path.abspath(__file__))
NUS = (719, 999999, 1000000, 1000001, 2147483647 - 20)
POINTS = ((0.3, 0.7), (0.05, 0.95), (0.5, 0.5), (0.9, 0.125))
LOWER = (-1, None, 0.5)
UPPER = (1, 1.5, None)


def t_cdf(nu, t):
    nu = mp.mpf(nu)
    t = mp.mpf(t)
    tail = mp.betainc(nu / 2, mp.mpf(1) / 2, 0, nu / (nu + t * t), regularized=True) / 2
    return tail if t < 0 else 1 - tail


def t_density(nu, t):
    nu = mp.mpf(nu)
    return mp.exp(mp.loggamma((nu + 1) / 2) - mp.loggamma(nu / 2) - mp.log(nu * mp.pi) / 2
                  - (nu + 1) / 2 * mp.log1p(t * t / nu))


def t_quantile(nu, p):
    t = mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1)  # the normal quantile as a start
    for _ in range(50):
        step = (t_cdf(nu, t) - p) / t_density(nu, t)
        t -= step
        if abs(step) < mp.mpf(10) ** (-mp.mp.dps + 3):
            break
    return t


def rectangle(nu):
    r = mp.sqrt(mp.mpf(1) / 2)

    def inner(s):
        def f(z):
            value = mp.npdf(z)
            for a, b in zip(LOWER, UPPER):
                hi = 1 if b is None else mp.ncdf((b * s - r * z) / r)
                lo = 0 if a is None else mp.ncdf((a * s - r * z) / r)
                value *= hi - lo
            return value
        return mp.quad(f, [-12, -4, -1.5, 0, 1.5, 4, 12])

    if nu is None:
        return inner(mp.mpf(1))
    n = mp.mpf(nu)

    def log_f(s):  # density of S = sqrt(W/nu)
        return (mp.log(2) + (n / 2) * mp.log(n / 2) - mp.loggamma(n / 2) + (n - 1) * mp.log(s)
                - n * s * s / 2)

    sigma = 1 / mp.sqrt(2 * n)
    splits = [1 + k * sigma for k in (-12, -6, -3, 0, 3, 6, 12)]
    return mp.quad(lambda s: mp.exp(log_f(s)) * inner(s), splits)


def integrand(nu, x1, x2):
    chol2 = (1 / mp.sqrt(3),)
    chol3 = (mp.sqrt(mp.mpf(3) / 8), mp.sqrt(mp.mpf(1) / 8))
    lower2, upper2 = -2 / mp.sqrt(3), 2 / mp.sqrt(3)
    upper3 = mp.mpf(3) / 2 / mp.sqrt(mp.mpf(2) / 3)
    pl, pu = t_cdf(nu, mp.mpf(1) / 2), mp.mpf(1)
    value = pu - pl
    t1 = t_quantile(nu, pl + x1 * (pu - pl))
    y1 = t1
    scale = 1 / mp.sqrt(1 + (t1 * t1 - 1) / (nu + 1))
    s = chol2[0] * y1
    pl, pu = t_cdf(nu + 1, (lower2 - s) * scale), t_cdf(nu + 1, (upper2 - s) * scale)
    value *= pu - pl
    t2 = t_quantile(nu + 1, pl + x2 * (pu - pl))
    y2 = t2 / scale
    scale = scale / mp.sqrt(1 + (t2 * t2 - 1) / (nu + 2))
    s = chol3[0] * y1 + chol3[1] * y2
    value *= t_cdf(nu + 2, (upper3 - s) * scale)
    return value


def rows_for(nu):
    mp.mp.dps = 20
    normal = rectangle(None)
    p = rectangle(nu)
    # The t probability approaches the normal one as 1/nu.
    assert abs(p - normal) < mp.mpf(1) / nu, (nu, p, normal)
    rows = ["rectangle,%d,0,0,%s,%s" % (nu, mp.nstr(p, 17), mp.nstr(normal, 17))]
    # At 20 digits the incomplete beta of mpmath loses about 8 of them at nu = 2^31.
    mp.mp.dps = 40
    for x1, x2 in POINTS:
        rows.append("integrand,%d,%r,%r,%s,0" % (nu, x1, x2, mp.nstr(integrand(nu, x1, x2), 17)))
    return rows


def main():
    with multiprocessing.Pool(len(NUS)) as pool:
        rows = [row for part in pool.map(rows_for, NUS) for row in part]
    with open(os.path.join(HERE, "mvt_large_nu.csv"), "w") as out:
        out.write("# Generated by mvt_large_nu.py (mpmath, 20 and 40 digits): a trivariate t rectangle at\n"
                  "# very large nu and its integrand at points; kind 0 = rectangle (value, normal\n"
                  "# limit), 1 = integrand at (x1, x2).\n")
        out.write("kind,nu,x1,x2,value,normal\n")
        for row in rows:
            out.write(row.replace("rectangle", "0").replace("integrand", "1") + "\n")


if __name__ == "__main__":
    main()
