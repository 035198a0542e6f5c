#!/usr/bin/python3
"""Reference values of Phi, Phi^{-1} and log Phi for the vector normal kernels (mpmath).

Rows: kind (0 for Phi, 1 for Phi^{-1}, 2 for log Phi), x (an exactly representable double,
written with repr), value (the function at exactly that double, 20 significant digits). Phi on a
grid of z in [-38, 8.25] with step 1/16 plus offsets; Phi^{-1} at p = m 2^-k over
2^-1000 < p < 1/2 and at 1 - p; log Phi on the same grid as Phi extended to 37, and at
z = -2^k out to -2^500.

Run: /usr/bin/python3 tests/reference/normal_kernels.py > tests/reference/normal_kernels.csv
"""

import sys

import mpmath as mp

mp.mp.dps = 60


def phi_inverse(p):
    p = mp.mpf(p)
    q = p if p < 0.5 else 1 - p
    x = -mp.sqrt(2) * mp.erfinv(1 - 2 * q) if q > mp.mpf("1e-30") else -mp.sqrt(-2 * mp.log(q))
    x = mp.findroot(lambda t: mp.log(mp.ncdf(t)) - mp.log(q), x)
    return x if p < 0.5 else -x


def log_phi(x):
    x = mp.mpf(x)
    if x > 0:
        return mp.log1p(-mp.ncdf(-x))
    # log Phi(x) = log(erfc(-x/sqrt 2)/2); erfc keeps its relative accuracy far out.
    return mp.log(mp.erfc(-x / mp.sqrt(2)) / 2)


def main():
    w = sys.stdout
    w.write("kind,x,value\n")
    z = -38.0
    while z <= 8.25:
        for offset in (0.0, 0.0078125 * 3.0 / 7.0):
            x = z + offset
            w.write(f"0,{x!r},{mp.nstr(mp.ncdf(mp.mpf(x)), 20)}\n")
        z += 0.0625
    for k in range(1, 997, 7):
        for m in (1.0, 1.3125, 1.8671875):
            p = m * 2.0 ** (-k)
            if p < 0.5:
                w.write(f"1,{p!r},{mp.nstr(phi_inverse(p), 20)}\n")
            if k <= 52:
                c = 1.0 - p
                if 0.5 < c < 1.0:
                    w.write(f"1,{c!r},{mp.nstr(phi_inverse(c), 20)}\n")
    for j in range(1, 64):
        p = j / 128.0
        w.write(f"1,{p!r},{mp.nstr(phi_inverse(p), 20)}\n")
    z = -38.0
    while z <= 37.0:
        for offset in (0.0, 0.0078125 * 3.0 / 7.0):
            x = z + offset
            w.write(f"2,{x!r},{mp.nstr(log_phi(x), 20)}\n")
        z += 0.125
    for k in range(6, 501, 3):
        for m in (1.0, 1.3125):
            x = -m * 2.0**k
            w.write(f"2,{x!r},{mp.nstr(log_phi(x), 20)}\n")


if __name__ == "__main__":
    main()
