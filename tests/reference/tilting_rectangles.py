#!/usr/bin/python3
"""Log-probabilities of one-factor rectangles P(a_i <= X_i <= b_i), X ~ N(0, Sigma) with
Sigma_ij = l_i l_j (i != j) and unit diagonal, for the tilted estimator's two-sided and
upper-open limits, by mpmath quadrature of the one-dimensional integral
  P = int phi(t) prod_i [Phi((b_i - l_i t)/s_i) - Phi((a_i - l_i t)/s_i)] dt,  s_i = sqrt(1 - l_i^2),
at 30 digits.

Writes tilting_rectangles.csv with rows  n,log_p,a_1..a_n,b_1..b_n,l_1..l_n  (limits multiples
of 1/64 or infinite, loadings multiples of 1/1024, so the C++ side builds the same matrix).
Shapes: every variable above a limit (upper tails), boxes away from 0 on either side, boxes
about 0 (P near 1/2 per variable), and mixtures, with P from about 1e-3 to 1e-90.
"""
import os
import random
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tilting_orthants import dyadic, log_of_integral  # noqa: E402

mp.mp.dps = 30


def log_rectangle(a, b, l):
    a = [mp.mpf(x) for x in a]
    b = [mp.mpf(x) for x in b]
    l = [mp.mpf(x) for x in l]
    s = [mp.sqrt(1 - x * x) for x in l]

    def log_integrand(t):
        v = -t * t / 2 - mp.log(2 * mp.pi) / 2
        for ai, bi, li, si in zip(a, b, l, s):
            lo = (ai - li * t) / si
            hi = (bi - li * t) / si
            if lo > 0:  # upper tail: the complement's difference keeps its digits
                v += mp.log(mp.ncdf(-lo) - mp.ncdf(-hi))
            else:
                v += mp.log(mp.ncdf(hi) - mp.ncdf(lo))
        return v

    return log_of_integral(log_integrand)


inf = float("inf")
rng = random.Random(20270102)
rows = []
for n, shape in ((6, "upper"), (20, "upper"), (60, "upper"), (8, "box"), (30, "box"),
                 (60, "centre"), (12, "mixed"), (40, "mixed")):
    a, b = [], []
    for i in range(n):
        kind = shape if shape != "mixed" else rng.choice(["upper", "box", "lower", "centre"])
        if kind == "upper":
            lo = dyadic(rng.uniform(1.0, 3.0), 64)
            a.append(lo)
            b.append(inf)
        elif kind == "lower":
            a.append(-inf)
            b.append(dyadic(rng.uniform(-3.0, -1.0), 64))
        elif kind == "box":
            lo = dyadic(rng.uniform(0.5, 2.5), 64) * rng.choice([-1, 1])
            w = dyadic(rng.uniform(0.25, 1.5), 64)
            a.append(lo if lo > 0 else lo - w)
            b.append(lo + w if lo > 0 else lo)
        else:
            c = dyadic(rng.uniform(0.3, 1.0), 64)
            a.append(-c)
            b.append(dyadic(rng.uniform(0.3, 1.0), 64))
    l = [dyadic(rng.uniform(0.2, 0.9), 1024) for _ in range(n)]
    rows.append((a, b, l))

with open(__file__.replace(".py", ".csv"), "w") as out:
    out.write("# n,log_p,a_1..a_n,b_1..b_n,l_1..l_n\n")
    out.write("n,log_p\n")
    for a, b, l in rows:
        v = log_rectangle(a, b, l)
        cells = [str(len(a)), mp.nstr(v, 20)] + [repr(x) for x in a] + [repr(x) for x in b]
        cells += [repr(x) for x in l]
        out.write(",".join(cells) + "\n")
