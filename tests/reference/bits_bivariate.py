"""Exact binary64 results of the bivariate normal and t routines, from a second transcription
of their algorithms in plain Python floats.

The univariate functions come from univariate_bits.py, so the quadrant values here call the
same phi/mvphi transcriptions that the library's own bit-level table already checks. The
Gauss-Legendre nodes and weights are the binary64 values nearest the exact ones, found with
mpmath at 60 digits. Results are written as hexadecimal floats; the C++ test compares them
exactly. Run with Debian's python3-numpy and python3-mpmath:
/usr/bin/python3 bits_bivariate.py
"""
import math
import os
import random
import sys

import mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import univariate_bits as ub  # noqa: E402

TWO_PI = 6.283185307179586
FOUR_PI = 12.566370614359172
SQRT_TWO_PI = 2.5066282746310002
PI = 3.141592653589793
RHO_SMALL = float(ub.f32(0.3))  # 0.30000001192092896
RHO_MID = 0.75
RHO_HIGH = float(ub.f32(0.925))  # 0.925000011920929


def gauss_legendre_negative(n):
    """Nodes below zero of the n-point rule, ascending, with their weights."""
    mpmath.mp.dps = 60
    out = []
    for i in range(1, n // 2 + 1):
        x = mpmath.cos(mpmath.pi * (i - mpmath.mpf(0.25)) / (n + mpmath.mpf(0.5)))
        for _ in range(100):
            p = mpmath.legendre(n, x)
            dp = n * (x * p - mpmath.legendre(n - 1, x)) / (x * x - 1)
            step = p / dp
            x -= step
            if abs(step) < mpmath.mpf(10) ** -55:
                break
        p = mpmath.legendre(n, x)
        dp = n * (x * p - mpmath.legendre(n - 1, x)) / (x * x - 1)
        w = 2 / ((1 - x * x) * dp * dp)
        out.append((float(-x), float(w)))
    out.sort()
    return out


RULES = {n: gauss_legendre_negative(n) for n in (6, 12, 20)}


def upper_quadrant(h, k, r, PHI):
    ar = abs(r)
    if ar < RHO_SMALL:
        rule = RULES[6]
    elif ar < RHO_MID:
        rule = RULES[12]
    else:
        rule = RULES[20]
    if ar < RHO_HIGH:
        theta = math.asin(r)
        p = h * k
        m = (h * h + k * k) / 2.0
        S = 0.0
        for xi, om in rule:
            s = math.sin(theta * (1.0 + xi) / 2.0)
            S = S + om * math.exp((s * p - m) / (1.0 - s * s))
            s = math.sin(theta * (1.0 - xi) / 2.0)
            S = S + om * math.exp((s * p - m) / (1.0 - s * s))
        return theta * S / FOUR_PI + PHI(-h) * PHI(-k)
    if r < 0.0:
        kp = -k
        p = -h * k
    else:
        kp = k
        p = h * k
    T = 0.0
    if ar < 1.0:
        w = (1.0 - r) * (1.0 + r)
        sig = math.sqrt(w)
        d = (h - kp) * (h - kp)
        al = (4.0 - p) / 8.0
        be = (12.0 - p) / 16.0
        S = sig * math.exp(-(d / w + p) / 2.0) * (
            1.0 - al * (d - w) * (1.0 - be * d / 5.0) / 3.0 + al * be * (w * w) / 5.0)
        if p > -160.0:
            g = math.sqrt(d)
            S = S - math.exp(-p / 2.0) * SQRT_TWO_PI * PHI(-g / sig) * g * (
                1.0 - al * d * (1.0 - be * d / 5.0) / 3.0)
        tau = sig / 2.0
        for xi, om in rule:
            t1 = tau * (1.0 + xi)
            y = t1 * t1
            z = math.sqrt(1.0 - y)
            S = S + tau * om * (math.exp(-d / (2.0 * y) - p / (1.0 + z)) / z
                                - math.exp(-(d / y + p) / 2.0) * (1.0 + al * y * (1.0 + be * y)))
            y = w * ((1.0 - xi) * (1.0 - xi)) / 4.0
            z = math.sqrt(1.0 - y)
            S = S + tau * om * math.exp(-(d / y + p) / 2.0) * (
                math.exp(-p * (1.0 - z) / (2.0 * (1.0 + z))) / z
                - (1.0 + al * y * (1.0 + be * y)))
        T = -S / TWO_PI
    if r > 0.0:
        return T + PHI(-max(h, kp))
    return max(0.0, PHI(-h) - PHI(-kp)) - T


def rectangle_normal(lower, upper, kinds, r, PHI):
    U = lambda h, k, rr: upper_quadrant(h, k, rr, PHI)  # noqa: E731
    l1, l2 = lower
    u1, u2 = upper
    c = tuple(kinds)
    if c == (2, 2):
        return U(l1, l2, r) - U(u1, l2, r) - U(l1, u2, r) + U(u1, u2, r)
    if c == (2, 1):
        return U(l1, l2, r) - U(u1, l2, r)
    if c == (2, 0):
        return U(-u1, -u2, r) - U(-l1, -u2, r)
    if c == (1, 2):
        return U(l1, l2, r) - U(l1, u2, r)
    if c == (1, 1):
        return U(l1, l2, r)
    if c == (1, 0):
        return U(l1, -u2, -r)
    if c == (0, 2):
        return U(-u1, -u2, r) - U(-u1, -l2, r)
    if c == (0, 1):
        return U(-u1, l2, -r)
    if c == (0, 0):
        return U(-u1, -u2, r)
    return 1.0


def bvnu(h, k, r):
    return upper_quadrant(h, k, r, ub.phi)


def mvbvu(h, k, r):
    return upper_quadrant(h, k, r, ub.mvphi)


def bvn(lower, upper, kinds, r):
    return rectangle_normal(lower, upper, kinds, r, ub.phi)


def mvbvn(lower, upper, kinds, r):
    return rectangle_normal(lower, upper, kinds, r, ub.mvphi)


def sign_of(x):
    return math.copysign(1.0, x)


def mvbvtl(nu, h, k, r):
    n = float(nu)
    s = math.sqrt(n)
    w = 1.0 - r * r
    u = h - r * k
    v = k - r * h
    if abs(u) + w > 0.0:
        lh = u * u / (u * u + w * (n + k * k))
        lk = v * v / (v * v + w * (n + h * h))
    else:
        lh = lk = 0.0
    eh = sign_of(u)
    ek = sign_of(v)
    if nu % 2 == 0:
        P = math.atan2(math.sqrt(w), -r) / TWO_PI
        gh = h / math.sqrt(16.0 * (n + h * h))
        gk = k / math.sqrt(16.0 * (n + k * k))
        Ak = 2.0 * math.atan2(math.sqrt(lk), math.sqrt(1.0 - lk)) / PI
        Dk = 2.0 * math.sqrt(lk * (1.0 - lk)) / PI
        Ah = 2.0 * math.atan2(math.sqrt(lh), math.sqrt(1.0 - lh)) / PI
        Dh = 2.0 * math.sqrt(lh * (1.0 - lh)) / PI
        for j in range(1, nu // 2 + 1):
            P = P + gh * (1.0 + ek * Ak)
            P = P + gk * (1.0 + eh * Ah)
            Ak = Ak + Dk
            Dk = 2 * j * Dk * (1.0 - lk) / (2 * j + 1)
            Ah = Ah + Dh
            Dh = 2 * j * Dh * (1.0 - lh) / (2 * j + 1)
            gh = gh * (2 * j - 1) / (2 * j * (1.0 + h * h / n))
            gk = gk * (2 * j - 1) / (2 * j * (1.0 + k * k / n))
    else:
        Q = math.sqrt(h * h + k * k - 2.0 * r * h * k + n * w)
        m1 = h * k + r * n
        m2 = h * k - n
        m3 = h + k
        P = math.atan2(-s * (m2 * Q + m3 * m1), m2 * m1 - n * m3 * Q) / TWO_PI
        if P < -1e-15:
            P = P + 1.0
        gh = h / (TWO_PI * s * (1.0 + h * h / n))
        gk = k / (TWO_PI * s * (1.0 + k * k / n))
        Ak = Dk = math.sqrt(lk)
        Ah = Dh = math.sqrt(lh)
        for j in range(1, (nu - 1) // 2 + 1):
            P = P + gh * (1.0 + ek * Ak)
            P = P + gk * (1.0 + eh * Ah)
            Dk = (2 * j - 1) * Dk * (1.0 - lk) / (2 * j)
            Ak = Ak + Dk
            Dh = (2 * j - 1) * Dh * (1.0 - lh) / (2 * j)
            Ah = Ah + Dh
            gh = 2 * j * gh / ((2 * j + 1) * (1.0 + h * h / n))
            gk = 2 * j * gk / ((2 * j + 1) * (1.0 + k * k / n))
    return P


def mvbvt(nu, lower, upper, kinds, r):
    if nu <= 0:
        return mvbvn(lower, upper, kinds, r)
    T = lambda h, k, rr: mvbvtl(nu, h, k, rr)  # noqa: E731
    l1, l2 = lower
    u1, u2 = upper
    c = tuple(kinds)
    if c == (2, 2):
        return T(u1, u2, r) - T(u1, l2, r) - T(l1, u2, r) + T(l1, l2, r)
    if c == (2, 1):
        return T(-l1, -l2, r) - T(-u1, -l2, r)
    if c == (2, 0):
        return T(u1, u2, r) - T(l1, u2, r)
    if c == (1, 2):
        return T(-l1, -l2, r) - T(-l1, -u2, r)
    if c == (1, 1):
        return T(-l1, -l2, r)
    if c == (1, 0):
        return T(-l1, u2, -r)
    if c == (0, 2):
        return T(u1, u2, r) - T(u1, l2, r)
    if c == (0, 1):
        return T(u1, -l2, -r)
    if c == (0, 0):
        return T(u1, u2, r)
    return 1.0


def mvbvtc(nu, lower, upper, kinds, r):
    lp = [0.0, 0.0]
    up = [0.0, 0.0]
    cp = [0, 0]
    for i in range(2):
        if kinds[i] % 2 == 0:  # Python's % gives parity of negative integers correctly
            cp[i] = 1
            lp[i] = upper[i]
        else:
            cp[i] = 0
            up[i] = lower[i]
    B = mvbvt(nu, lp, up, cp, r)
    if kinds[0] == 2:
        cp[0] = 0
        up[0] = lower[0]
        B = B + mvbvt(nu, lp, up, cp, r)
    if kinds[1] == 2:
        cp[1] = 0
        up[1] = lower[1]
        B = B + mvbvt(nu, lp, up, cp, r)
    if kinds[0] == 2 and kinds[1] == 2:
        cp[0] = 1
        lp[0] = upper[0]
        B = B + mvbvt(nu, lp, up, cp, r)
    return B


def grid(rng, lo, hi, step=1.0 / 64.0):
    return round(rng.uniform(lo, hi) / step) * step


def main():
    rng = random.Random(20261222)
    f32 = lambda x: float(ub.f32(x))  # noqa: E731
    below = lambda x: math.nextafter(x, 0.0)  # noqa: E731
    # Correlations at every rule and branch switch, on both sides, and inside each range.
    rhos = [0.0, 0.125, 0.3, below(f32(0.3)), f32(0.3), 0.5, below(0.75), 0.75, 0.8, 0.925,
            below(f32(0.925)), f32(0.925), 0.95, 0.99, 0.999755859375, 1.0, 1.25]
    rhos = rhos + [-r for r in rhos if r != 0.0]
    rows = []  # (routine, nu, l1, l2, u1, u2, k1, k2, rho, result)

    def quad(h, k, r):
        rows.append((1, 0, h, k, 0.0, 0.0, 0, 0, r, bvnu(h, k, r)))
        rows.append((2, 0, h, k, 0.0, 0.0, 0, 0, r, mvbvu(h, k, r)))

    for r in rhos:
        for _ in range(4):
            quad(grid(rng, -4.0, 4.0), grid(rng, -4.0, 4.0), r)
        quad(0.0, 0.0, r)
    # Branch B around the cut of h*k (after the reflection) at -160. Near the cut the left-out
    # term is below the smallest double either way; far below it, where exp(-h*k/2)
    # overflows, the cut is what keeps the value from becoming NaN.
    for r in (0.95, -0.95, 0.9990234375):
        sgn = 1.0 if r > 0 else -1.0
        for h, k in ((10.0, -16.0), (10.0, -15.9375), (-12.5, 12.8), (16.0, -10.0),
                     (4.0, -39.5), (-8.0, 20.25), (39.5, -39.5), (-30.0, 36.0)):
            quad(h, sgn * k, r)
    # Far tails inside the region where the formulas apply literally.
    for h, k, r in ((7.5, 8.0, 0.5), (-38.0, 39.5, 0.95), (12.0, -3.0, -0.99), (35.0, 35.0, 0.2)):
        quad(h, k, r)

    kind_pairs = [(a, b) for a in (0, 1, 2) for b in (0, 1, 2)]
    for c in kind_pairs:
        for _ in range(5):
            r = rng.choice(rhos)
            l1, l2 = grid(rng, -3.0, 1.0), grid(rng, -3.0, 1.0)
            u1, u2 = l1 + grid(rng, 0.0, 3.0), l2 + grid(rng, 0.0, 3.0)
            lo, up = [l1, l2], [u1, u2]
            rows.append((3, 0, l1, l2, u1, u2, c[0], c[1], r, bvn(lo, up, c, r)))
            rows.append((4, 0, l1, l2, u1, u2, c[0], c[1], r, mvbvn(lo, up, c, r)))
    for c in ((-1, 2), (2, -3), (3, 1), (-1, -1)):
        rows.append((4, 0, -1.0, 0.5, 1.0, 2.0, c[0], c[1], 0.5,
                     mvbvn([-1.0, 0.5], [1.0, 2.0], c, 0.5)))

    # t: even and odd nu, loop counts 0 (nu = 1), 1 (nu = 2, 3) and many.
    t_rhos = [r for r in rhos if abs(r) <= 1.0]
    for nu in (1, 2, 3, 4, 5, 7, 10, 25, 60):
        for _ in range(6):
            r = rng.choice(t_rhos)
            h, k = grid(rng, -5.0, 5.0), grid(rng, -5.0, 5.0)
            rows.append((5, nu, h, k, 0.0, 0.0, 0, 0, r, mvbvtl(nu, h, k, r)))
        for h, k, r in ((0.0, 0.0, 0.5), (1.5, 1.5, 1.0), (1.5, -0.25, 1.0), (2.0, -1.0, -1.0),
                        (-0.5, 0.75, -1.0), (0.0, -0.0, 0.0), (-0.0, 2.0, 0.0), (3.0, 3.0, -0.5)):
            rows.append((5, nu, h, k, 0.0, 0.0, 0, 0, r, mvbvtl(nu, h, k, r)))
    for nu in (-2, 0, 1, 2, 3, 6, 9):
        for c in kind_pairs:
            for _ in range(2):
                r = rng.choice(t_rhos)
                l1, l2 = grid(rng, -3.0, 1.0), grid(rng, -3.0, 1.0)
                u1, u2 = l1 + grid(rng, 0.0, 3.0), l2 + grid(rng, 0.0, 3.0)
                lo, up = [l1, l2], [u1, u2]
                rows.append((6, nu, l1, l2, u1, u2, c[0], c[1], r, mvbvt(nu, lo, up, c, r)))
                rows.append((7, nu, l1, l2, u1, u2, c[0], c[1], r, mvbvtc(nu, lo, up, c, r)))
        for c in ((-1, 2), (3, -2), (4, 4), (-1, -1)):
            lo, up = [-0.5, 0.25], [1.0, 2.0]
            rows.append((6, nu, -0.5, 0.25, 1.0, 2.0, c[0], c[1], 0.25,
                         mvbvt(nu, lo, up, c, 0.25)))
            rows.append((7, nu, -0.5, 0.25, 1.0, 2.0, c[0], c[1], 0.25,
                         mvbvtc(nu, lo, up, c, 0.25)))

    with open(os.path.join(HERE, "bits_bivariate.csv"), "w") as f:
        f.write("# Exact results of the bivariate routines (routine codes: 1 bvnu_, 2 mvbvu_,\n")
        f.write("# 3 bvn_, 4 mvbvn_, 5 mvbvtl_ with h = l1, k = l2, 6 mvbvt_, 7 mvbvtc_; the\n")
        f.write("# quadrant routines read h = l1, k = l2), hexadecimal floats.\n")
        f.write("# Generated by bits_bivariate.py.\n")
        f.write("routine,nu,l1,l2,u1,u2,k1,k2,rho,result\n")
        for row in rows:
            routine, nu, l1, l2, u1, u2, k1, k2, r, value = row
            f.write("%d,%d,%s,%s,%s,%s,%d,%d,%s,%s\n" % (
                routine, nu, float(l1).hex(), float(l2).hex(), float(u1).hex(), float(u2).hex(),
                k1, k2, float(r).hex(), float(value).hex()))
    print(len(rows), "rows")


if __name__ == "__main__":
    main()
