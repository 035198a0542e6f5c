#!/usr/bin/python3
"""Held-out problems for the automatic method: random orthants, rectangles, singular matrices,
tails and Student t, with references from closed forms and mpmath quadrature.

Kinds (column `kind`):
  0  three-variable orthant P(X <= 0) with a general correlation matrix (the Gram matrix of
     three random unit vectors, some nearly collinear):
     1/8 + (asin r12 + asin r13 + asin r23) / (4 pi).
  1  one-factor normal rectangles and orthants, X_i = l_i Z + sqrt(1 - l_i^2) E_i:
     P = int phi(z) prod_i [Phi((b_i - l_i z)/s_i) - Phi((a_i - l_i z)/s_i)] dz.
  2  the same with some loadings exactly +-1 (singular matrices: X_i = +-Z), where the factor
     of such a variable is the indicator of a_i <= l_i z <= b_i.
  3  far tails: one-factor orthants with all upper limits from -3 to -10, relative tolerances.
  4  Student t one-factor problems: X / R with R = sqrt(W / nu), W chi-squared(nu):
     P = int f_R(r) P_normal(a r <= X <= b r) dr, a two-dimensional integral.
Columns: kind, nu (inf for normal), n, abs_tol, rel_tol, value, r12, r13, r23 (kind 0), then
l0..l7, a0..a7, b0..b7 (loadings and limits, nan past n).

Run: /usr/bin/python3 tests/reference/held_out.py > tests/reference/held_out.csv
(about 20 minutes on 4 processes, most of it for the t rows).
"""

import math
import multiprocessing
import random

import mpmath as mp

MAXN = 8


def one_factor(lam, lo, up, scale=1, step=4):
    """P(a r <= X <= b r) for the one-factor normal at scale r (mpmath numbers). Breakpoints
    every `step` over [-40, 40]: far in the tails the integrand changes by many orders of
    magnitude within a unit, and the normal rows take step 1/4 (the values then agree with
    step 1/8 to about 1e-15 relative)."""
    breaks = set([-mp.inf, mp.inf, 0])
    for l, a, b in zip(lam, lo, up):
        if abs(l) == 1:
            for x in (a, b):
                if x not in (-math.inf, math.inf):
                    breaks.add(mp.mpf(x) * scale / l)
    k = mp.mpf(-40)
    while k <= 40:
        breaks.add(k)
        k += step
    pts = sorted(breaks)

    def f(z):
        v = mp.npdf(z)
        for l, a, b in zip(lam, lo, up):
            aa = -mp.inf if a == -math.inf else mp.mpf(a) * scale
            bb = mp.inf if b == math.inf else mp.mpf(b) * scale
            if abs(l) == 1:
                x = l * z
                v *= 1 if aa <= x <= bb else 0
            else:
                s = mp.sqrt(1 - mp.mpf(l) ** 2)
                hi = mp.ncdf((bb - l * z) / s) if bb != mp.inf else 1
                lo_ = mp.ncdf((aa - l * z) / s) if aa != -mp.inf else 0
                v *= hi - lo_
        return v

    return mp.quad(f, pts)


def t_value(nu, lam, lo, up):
    nu = mp.mpf(nu)
    logc = mp.log(2) + (nu / 2) * mp.log(nu / 2) - mp.loggamma(nu / 2)

    def density(r):
        return mp.exp(logc + (nu - 1) * mp.log(r) - nu * r * r / 2)

    pts = [0, mp.mpf("0.25"), mp.mpf("0.5"), 1, 2, 4, mp.inf]
    return mp.quad(lambda r: density(r) * one_factor(lam, lo, up, r), pts)


def row(case):
    kind, nu, lam, lo, up, abs_tol, rel_tol, r = case
    if kind == 0:
        mp.mp.dps = 30
        value = mp.mpf(1) / 8 + (mp.asin(r[0]) + mp.asin(r[1]) + mp.asin(r[2])) / (4 * mp.pi)
    elif kind == 4:
        mp.mp.dps = 15
        value = t_value(nu, lam, lo, up)
    else:
        mp.mp.dps = 25
        value = one_factor(lam, lo, up, step=mp.mpf(1) / 4)
    n = 3 if kind == 0 else len(lam)
    pad = lambda xs: [repr(float(x)) for x in xs] + ["nan"] * (MAXN - len(xs))
    cells = [str(kind), repr(float(nu)), str(n), repr(abs_tol), repr(rel_tol),
             mp.nstr(value, 20, min_fixed=-1, max_fixed=0)]
    cells += [repr(x) for x in (r if r else [math.nan] * 3)]
    cells += pad(lam) + pad(lo) + pad(up)
    return ",".join(c.replace("nan", "nan") for c in cells)


def cases():
    g = random.Random(20270102)
    out = []
    # 0: three-variable orthants.
    for k in range(40):
        vs = []
        base = [g.gauss(0, 1) for _ in range(3)]
        spread = [1.0, 0.3, 0.05, 0.005][k % 4]
        for _ in range(3):
            v = [b + spread * g.gauss(0, 1) * (1 if k % 2 else 3) for b in base]
            m = math.sqrt(sum(x * x for x in v))
            vs.append([x / m for x in v])
        r = [sum(a * b for a, b in zip(vs[i], vs[j])) for i, j in ((0, 1), (0, 2), (1, 2))]
        out.append((0, math.inf, [], [], [], [1e-4, 1e-6, 1e-8][k % 3], 0.0, r))
    # 1: one-factor rectangles and orthants.
    for k in range(60):
        n = 3 + k % 6
        lam = [round(g.uniform(-0.95, 0.95), 3) for _ in range(n)]
        up = [round(g.uniform(-1.5, 2.5), 3) for _ in range(n)]
        if k % 2:
            lo = [-math.inf] * n
        else:
            lo = [round(u - g.uniform(0.3, 3), 3) for u in up]
        out.append((1, math.inf, lam, lo, up, [1e-4, 1e-5, 1e-6][k % 3], 0.0, None))
    # 2: singular: loadings exactly +-1 for some variables.
    for k in range(40):
        n = 3 + k % 4
        lam = [round(g.uniform(-0.9, 0.9), 3) for _ in range(n)]
        lam[0] = 1.0
        lam[1] = -1.0 if k % 2 else 1.0
        if k % 5 == 0:
            lam = [1.0] * n
        up = [round(g.uniform(0.5, 2.0), 3) for _ in range(n)]
        lo = [-math.inf] * n if k % 3 else [round(u - g.uniform(1.0, 3.0), 3) for u in up]
        out.append((2, math.inf, lam, lo, up, [1e-4, 1e-6][k % 2], 0.0, None))
    # 3: far tails, relative tolerances.
    for k in range(30):
        n = 3 + k % 4
        rho = round(g.uniform(0.1, 0.8), 3)
        lam = [math.sqrt(rho)] * n if k % 2 else [round(g.uniform(0.2, 0.9), 3) for _ in range(n)]
        b = round(g.uniform(-10, -3), 3)
        up = [b + 0.1 * i for i in range(n)]
        out.append((3, math.inf, lam, [-math.inf] * n, up, 0.0, [1e-3, 1e-4][k % 2], None))
    # 4: Student t.
    for k in range(24):
        n = 3 + k % 3
        nu = [3.0, 5.0, 10.0, 2.5][k % 4]
        lam = [round(g.uniform(-0.9, 0.9), 3) for _ in range(n)]
        up = [round(g.uniform(-1.0, 2.5), 3) for _ in range(n)]
        lo = [-math.inf] * n if k % 2 else [round(u - g.uniform(0.5, 3), 3) for u in up]
        out.append((4, nu, lam, lo, up, [1e-4, 1e-5][k % 2], 0.0, None))
    return out


if __name__ == "__main__":
    header = ["kind", "nu", "n", "abs_tol", "rel_tol", "value", "r12", "r13", "r23"]
    header += [f"l{i}" for i in range(MAXN)] + [f"a{i}" for i in range(MAXN)]
    header += [f"b{i}" for i in range(MAXN)]
    with multiprocessing.Pool(4) as pool:
        rows = pool.map(row, cases(), chunksize=1)
    print(",".join(header))
    for r in rows:
        print(r)
