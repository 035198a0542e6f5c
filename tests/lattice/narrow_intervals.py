#!/usr/bin/python3
"""References for the narrow-interval tests of tests/lattice (kernels_test.cpp, driver_test.cpp),
by mpmath at 40 digits, for the doubles as written in the tests.

Single intervals: Phi(b) - Phi(a) for b = a + w (w rounded to the double a + w as in C++).
The bivariate problem: correlation 1/2, X1 in [1, 1 + 1e-9], X2 <= 0.5:
P = int_a^b phi(x) Phi((0.5 - x/2) / sqrt(3/4)) dx.
"""
from mpmath import mp, mpf, ncdf, npdf, quad, sqrt

mp.dps = 40

for a, w in [(-8.0, 1e-3), (-3.0, 1e-6), (0.5, 1e-9), (2.0, 1e-12), (5.0, 1e-4), (7.5, 1e-11),
             (-0.25, 0.1), (-1.0, 0.1)]:
    b = float(a + w)  # the double the test forms
    print(f"{{{a!r}, {w!r}, {mp.nstr(ncdf(mpf(b)) - ncdf(mpf(a)), 20)}}},")

a, b = 1.0, float(1.0 + 1e-9)
p = quad(lambda x: npdf(x) * ncdf((mpf("0.5") - x / 2) / sqrt(mpf(3) / 4)), [a, b])
print("bivariate", mp.nstr(p, 20))
