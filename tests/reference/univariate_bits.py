"""Exact binary64 results of the univariate routines, from a second transcription of their
algorithms in Python.

Python floats are IEEE binary64 with correctly rounded + - * / and sqrt, and math.exp, log,
atan, tan and pow are the C library's, so a faithful transcription reproduces the library's
results to the bit on the same platform; numpy.float32 gives the single-precision steps. The
table catches what accuracy tests cannot see: operation order, a constant taken in double where
single precision is meant, a switch point one double off. Results are written as hexadecimal
floats. Run with Debian's python3-numpy: /usr/bin/python3 univariate_bits.py
"""
import math
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
PI = 3.141592653589793


def f32(x):
    return np.float32(x)


def phi(z):
    P = [220.2068679123761, 221.2135961699311, 112.0792914978709, 33.912866078383,
         6.37396220353165, 0.7003830644436881, 0.03526249659989109]
    Q = [440.4137358247522, 793.8265125199484, 637.3336333788311, 296.5642487796737,
         86.78073220294608, 16.06417757920695, 1.755667163182642, 0.08838834764831845]
    a = abs(z)
    if a > 37.0:
        q = 0.0
    else:
        e = math.exp(-(a * a * 0.5))
        if a < 7.071067811865475:
            n = P[6]
            for c in reversed(P[:6]):
                n = n * a + c
            d = Q[7]
            for c in reversed(Q[:7]):
                d = d * a + c
            q = n * e / d
        else:
            cf = a + 1.0 / (a + 2.0 / (a + 3.0 / (a + 4.0 / (a + 0.65))))
            q = e / cf / 2.506628274631001
    return 1.0 - q if z > 0 else q


def mvphi(z):
    A = [0.6101430819232004, -0.4348412727125775, 0.1763511936436055, -0.06071079560924941,
         0.017712068995694115, -0.004321119385567294, 0.0008542166768870987,
         -0.00012715509060916275, 1.1248167243671189e-05, 3.1306388542182096e-07,
         -2.70988068537762e-07, 3.073762270140769e-08, 2.515620384817623e-09,
         -1.0289299213203192e-09, 2.994405211994994e-11, 2.6051789687266936e-11,
         -2.6348399241719693e-12, -6.434045098906365e-13, 1.1245740180166345e-13,
         1.7281533389986097e-14, -4.264101694942375e-15, -5.45371977880191e-16,
         1.58697607761671e-16, 2.0899837844334e-17, -5.900526869409e-18]
    x = abs(z) / 1.4142135623730951
    if x > 100.0:
        q = 0.0
    else:
        t = (8.0 * x - 30.0) / (4.0 * x + 15.0)
        bm = b = bp = 0.0
        for i in range(24, -1, -1):
            bp = b
            b = bm
            bm = t * b - bp + A[i]
        q = math.exp(-(x * x)) * (bm - bp) * 0.25
    return 1.0 - q if z > 0 else q


# AS 241 (PPND16), as published.
A_ = [3.3871328727963666080e0, 1.3314166789178437745e+2, 1.9715909503065514427e+3,
      1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
      3.3430575583588128105e+4, 2.5090809287301226727e+3]
B_ = [1.0, 4.2313330701600911252e+1, 6.8718700749205790830e+2, 5.3941960214247511077e+3,
      2.1213794301586595867e+4, 3.9307895800092710610e+4, 2.8729085735721942674e+4,
      5.2264952788528545610e+3]
C_ = [1.42343711074968357734e0, 4.63033784615654529590e0, 5.76949722146069140550e0,
      3.64784832476320460504e0, 1.27045825245236838258e0, 2.41780725177450611770e-1,
      2.27238449892691845833e-2, 7.74545014278341407640e-4]
D_ = [1.0, 2.05319162663775882187e0, 1.67638483018380384940e0, 6.89767334985100004550e-1,
      1.48103976427480074590e-1, 1.51986665636164571966e-2, 5.47593808499534494600e-4,
      1.05075007164441684324e-9]
E_ = [6.65790464350110377720e0, 5.46378491116411436990e0, 1.78482653991729133580e0,
      2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
      2.71155556874348757815e-5, 2.01033439929228813265e-7]
F_ = [1.0, 5.99832206555887937690e-1, 1.36929880922735805310e-1, 1.48753612908506148525e-2,
      7.86869131145613259100e-4, 1.84631831751005468180e-5, 1.42151175831644588870e-7,
      2.04426310338993978564e-15]


def horner(c, r):
    v = c[7]
    for k in range(6, -1, -1):
        v = v * r + c[k]
    return v


def phinv(p):
    q = ((p + p) - 1.0) * 0.5
    if abs(q) <= float(f32(0.425)):
        r = 0.180625 - q * q
        return horner(A_, r) * q / horner(B_, r)
    r = 1.0 - p if p > 1.0 - p else p
    if r > 0.0:
        r = math.sqrt(-math.log(r))
        if r <= 5.0:
            r = r - 1.6
            v = horner(C_, r) / horner(D_, r)
        else:
            r = r - 5.0
            v = horner(E_, r) / horner(F_, r)
    else:
        v = 9.0
    return -v if q < 0.0 else v


def student(nu, t, limit_version):
    if nu == 1:
        a = math.atan(t)
        return ((a + a) / PI + 1.0) * 0.5
    if nu == 2:
        return (t / math.sqrt(t * t + 2.0) + 1.0) * 0.5
    tt = t * t
    n = float(nu)
    c = n / (tt + n) if limit_version else 1.0 / (tt / n + 1.0)
    polyn = 1.0
    j = nu - 2
    while j >= 2:
        polyn = polyn * ((j - 1) * c) / j + 1.0
        j -= 2
    if nu % 2 == 1:
        ts = t / math.sqrt(n)
        result = ((math.atan(ts) + (c * ts) * polyn) * 2.0 / PI + 1.0) * 0.5
    else:
        result = ((t / math.sqrt(n + tt)) * polyn + 1.0) * 0.5
    return 0.0 if result < 0.0 else result


def stdjac(nu, t):
    if nu == 1:
        return (t * t + 1.0) * PI
    if nu == 2:
        s = math.sqrt(t * t + 2.0)
        return (s * s) * s
    n = float(nu)
    k = math.sqrt(n) * PI if nu & 1 else math.sqrt(n) + math.sqrt(n)
    k = k * (nu - 2) / (nu - 1)
    j = nu - 4
    for _ in range((nu - 3) // 2):
        k = k * j / (j + 1)
        j -= 2
    y0 = t * t / n + 1.0
    m = (nu + 1) // 2
    y = y0
    r = y if m % 2 == 1 else 1.0
    while m > 1:
        m //= 2
        y = y * y
        if m % 2 == 1:
            r = r * y
    return r * k if nu & 1 else (r * k) * math.sqrt(y0)


def stdinv(nu, p):
    n = float(nu)
    two_p = p + p
    if not (0.0 < p < 1.0):
        g = math.sqrt(n / math.pow(2e-16 * math.sqrt(6.283185307179586 * n), 2.0 / n))
        return -g if two_p < 1.0 else g
    if nu == 1:
        return math.tan((two_p - 1.0) * PI * 0.5)
    if nu == 2:
        return (two_p - 1.0) / math.sqrt((1.0 - p) * two_p)
    P = two_p if two_p < 1.0 else (1.0 - p) + (1.0 - p)
    A = float(f32(1.0) / (f32(nu) - f32(0.5)))
    B = 48.0 / (A * A)
    C = ((20700.0 * A / B - 98.0) * A - 16.0) * A + float(f32(96.36))
    D = ((94.5 / (B + C) - 3.0) / B + 1.0) * math.sqrt((PI * A) * 0.5) * n
    X = D * P
    Y = math.pow(X, 2.0 / n)
    if Y > float(f32(0.05)) + A:
        X = phinv(P * 0.5)
        Y = X * X
        if nu <= 4:
            s = float(f32(3.0) * (f32(nu) - f32(4.5)))
            C = C + s * (10.0 * X + 6.0) / 100.0
        E = ((((D * X - 100.0) * X) / 20.0 - 7.0) * X - 2.0) * X + B + C
        Yp = ((((((4.0 * Y + 63.0) * Y) / 10.0 + 36.0) * Y + 94.5) / E - Y - 3.0) / B + 1.0) * X
        y = (A * Yp) * Yp
        Y = math.exp(y) - 1.0 if y > float(f32(0.002)) else (0.5 * y + 1.0) * y
    else:
        h = float(f32(0.5) / f32(nu + 4))
        inner = ((nu + 6) / (n * Y)) - D * float(f32(0.089)) - float(f32(0.822))
        Y = ((1.0 / (inner * (3 * nu + 6)) + h) * Y - 1.0) * (nu + 1) / (nu + 2) + 1.0 / Y
    t = math.sqrt(n * Y)
    if two_p < 1.0:
        t = -t
    if not abs(t) > 0.0:
        return t
    # This library returns the starting value within 1e-12 of the ends.
    if p < 1e-12 or 1.0 - p < 1e-12:
        return t
    d = p - student(nu, t, False)
    J = stdjac(nu, t)
    return t + (d + d) / (2.0 / J - ((nu + 1) * d) / (n / t + t))


def main():
    rows = []
    cut = 7.071067811865475
    zs = [-37.0, -30.5, -10.0, -math.nextafter(cut, 10.0), -cut, -math.nextafter(cut, 0.0),
          -7.07, -3.3, -1.0, -0.3, 0.25, 1.7, 5.5, 8.25]
    for z in zs:
        rows.append(("phi", 0, z, phi(z)))
        rows.append(("mvphi", 0, z, mvphi(z)))
    split = float(f32(0.425))
    e25 = 1.3887943864964021e-11
    ps = [1e-300, 1e-20, math.nextafter(e25, 0.0), e25, math.nextafter(e25, 1.0), 1e-5,
          0.5 - split, math.nextafter(0.5 - split, 0.0), 0.075, 0.3, 0.7, 0.5 + split,
          math.nextafter(0.5 + split, 1.0), 0.999, 1.0 - 1e-15,
          # |q| between 0.425 and its single-precision rounding, where the two formulas differ
          # in the last bit.
          0.07499999, 0.074999995, 0.92500001, 0.925000008]
    for p in ps:
        rows.append(("phinv", 0, p, phinv(p)))
    for nu in (1, 2, 3, 4, 5, 6, 7, 12, 25):
        for t in (-40.0, -2.5, -0.3, 0.7, 3.0, 12.5):
            rows.append(("studnt", nu, t, student(nu, t, False)))
            rows.append(("mvstdt", nu, t, student(nu, t, True)))
            rows.append(("stdjac", nu, t, stdjac(nu, t)))
    for nu in (1, 2, 3, 4, 5, 6, 9, 30, 200):
        for p in (0.0, 1e-300, 1e-13, 3e-12, 0.001, 0.02, 0.064, 0.3, 0.8, 0.99, 1.0 - 1e-13):
            rows.append(("stdinv", nu, p, stdinv(nu, p)))
    with open(os.path.join(HERE, "univariate_bits.csv"), "w") as f:
        f.write("# Exact results of the univariate routines (routine codes: 1 phi_, 2 mvphi_,\n")
        f.write("# 3 phinv_, 4 studnt_, 5 mvstdt_, 6 stdjac_, 7 stdinv_), hexadecimal floats.\n")
        f.write("# Generated by univariate_bits.py.\n")
        f.write("routine,nu,x,result\n")
        codes = {"phi": 1, "mvphi": 2, "phinv": 3, "studnt": 4, "mvstdt": 5, "stdjac": 6,
                 "stdinv": 7}
        for name, nu, x, value in rows:
            f.write("%d,%d,%s,%s\n" % (codes[name], nu, float(x).hex(), float(value).hex()))


if __name__ == "__main__":
    main()
