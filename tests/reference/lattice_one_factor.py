#!/usr/bin/python3
"""Reference probabilities for the lattice driver: one-factor problems, by mpmath quadrature.

A one-factor correlation rho_ij = lambda_i lambda_j (i != j) means X_i = lambda_i Z +
sqrt(1 - lambda_i^2) E_i with independent standard normal Z, E_i, so
    P(a <= X <= b) = int phi(z) prod_i [Phi((b_i - lambda_i z)/s_i) - Phi((a_i - lambda_i z)/s_i)] dz,
s_i = sqrt(1 - lambda_i^2): a one-dimensional integral at any n. The Student t problem with nu
degrees of freedom is X / R with R = sqrt(W / nu), W chi-squared(nu), so its probability is the
normal one with limits a R, b R, integrated over the density of R: a two-dimensional integral
(see t_value for how it is computed).

Every row is described by a few parameters from which the test rebuilds the same doubles:
    u_i = fmod((i + 1) * 0.6180339887498949, 1), v_i = fmod((i + 1) * 0.41421356237309515, 1),
    w_i = fmod((i + 1) * 0.7320508075688772, 1)                                  (i = 0..n-1)
    lambda_i = lambda0 + lambda1 * u_i,  upper_i = upper0 + upper1 * v_i,
    lower_i = lower0 + lower1 * w_i, or -inf when lower0 is -inf.
Columns: family (normal or t), nu (inf for normal), n, lambda0, lambda1, lower0, lower1,
upper0, upper1, abs_tol, rel_tol, value (normal rows: mpmath at 30 digits, written to 20;
t rows: about 12 correct digits).

Run: /usr/bin/python3 tests/reference/lattice_one_factor.py > tests/reference/lattice_one_factor.csv
(about ten minutes; rows run in parallel on 6 processes).
"""

import math
import multiprocessing
import sys

import mpmath as mp
import numpy as np

mp.mp.dps = 30

ALPHA, BETA, GAMMA = 0.6180339887498949, 0.41421356237309515, 0.7320508075688772


def parameters(n, lambda0, lambda1, lower0, lower1, upper0, upper1):
    lam, lo, up = [], [], []
    for i in range(n):
        u = math.fmod((i + 1) * ALPHA, 1.0)
        v = math.fmod((i + 1) * BETA, 1.0)
        w = math.fmod((i + 1) * GAMMA, 1.0)
        lam.append(lambda0 + lambda1 * u)
        up.append(upper0 + upper1 * v)
        lo.append(-math.inf if lower0 == -math.inf else lower0 + lower1 * w)
    return lam, lo, up


def ncdf(x):
    if x == mp.inf:
        return mp.mpf(1)
    if x == -mp.inf:
        return mp.mpf(0)
    return mp.ncdf(x)


def normal_value(lam, lo, up, scale=mp.mpf(1)):
    lam = [mp.mpf(x) for x in lam]
    s = [mp.sqrt(1 - x * x) for x in lam]
    a = [mp.mpf(x) * scale if x != -math.inf else -mp.inf for x in lo]
    b = [mp.mpf(x) * scale for x in up]

    def integrand(z):
        p = mp.npdf(z)
        for li, si, ai, bi in zip(lam, s, a, b):
            lz = li * z
            lo_, hi_ = (ai - lz) / si, (bi - lz) / si
            # An interval above 0 by the upper tails, without cancellation in 1 - Phi.
            p *= ncdf(-lo_) - ncdf(-hi_) if lo_ > 0 else ncdf(hi_) - ncdf(lo_)
            if p == 0:
                break
        return p

    # The integrand can be a narrow peak far out (tiny probabilities): breakpoints every unit
    # around its largest value on a coarse grid, and a second split as a check.
    grid = [mp.mpf(x) for x in range(-80, 81)]
    peak = max(grid, key=lambda z: integrand(z))
    # quad's tolerances are absolute: the integrand is scaled to 1 at its peak.
    scale = integrand(peak)

    def scaled(z):
        return integrand(z) / scale

    near = [peak + d for d in range(-10, 11)]
    value = scale * mp.quad(scaled, [-mp.inf] + near + [mp.inf])
    check = scale * mp.quad(scaled, [-mp.inf] + [peak + d + mp.mpf(1) / 3 for d in range(-10, 11)]
                            + [mp.inf])
    if abs(value - check) > mp.mpf(10) ** -22 * abs(value):
        raise RuntimeError(f"normal quadrature not converged: {value} vs {check}")
    return value


def t_value(nu, lam, lo, up):
    """The t rows: a two-dimensional integral, over t = log W (W chi-squared with nu degrees of
    freedom, density exp(x t - e^t/2 - lgamma(x) - x log 2), x = nu/2) and over z, by the
    trapezoidal rule on truncated ranges in double precision (NumPy): both integrands are
    analytic and decay at least exponentially, where the rule converges geometrically. It is
    run at steps h and h/2, which must agree within 1e-11; nested mpmath quadrature took
    minutes per row."""

    def at_step(h):
        x = nu / 2.0
        t_lo = -(40.0 + 37.0 / x)  # x t below about -37 below the left end
        t_hi = math.log(nu) + 6.0
        t = np.arange(t_lo, t_hi, h)
        log_density = x * t - np.exp(t) / 2.0 - math.lgamma(x) - x * math.log(2.0)
        weights_t = np.exp(log_density) * h
        keep = weights_t > 1e-300
        t, weights_t = t[keep], weights_t[keep]
        r = np.exp(t / 2.0) / math.sqrt(nu)  # R = sqrt(W / nu)
        z = np.arange(-12.0, 12.0 + h / 2, h)
        weights_z = np.exp(-z * z / 2.0) / math.sqrt(2.0 * math.pi) * h
        total = np.outer(weights_t, weights_z)
        for li, ai, bi in zip(lam, lo, up):
            si = math.sqrt(1.0 - li * li)
            hi_arg = (bi * r[:, None] - li * z[None, :]) / si
            upper = 0.5 * erfc_vec(-hi_arg / math.sqrt(2.0))
            if ai == -math.inf:
                width = upper
            else:
                lo_arg = (ai * r[:, None] - li * z[None, :]) / si
                width = upper - 0.5 * erfc_vec(-lo_arg / math.sqrt(2.0))
            total = total * width
        return float(total.sum())

    coarse, fine = at_step(0.1), at_step(0.05)
    if abs(coarse - fine) > 1e-11:
        raise RuntimeError(f"t quadrature not converged: {coarse} vs {fine}")
    return mp.mpf(fine)


erfc_vec = np.vectorize(math.erfc, otypes=[float])


def rows():
    inf = math.inf
    out = []
    # Normal: orthants, one-sided and two-sided rectangles, positive and mixed loadings.
    shapes = [
        (-0.2, 0.9, -inf, 0.0, -0.5, 2.5),    # mixed-sign loadings, orthant
        (0.1, 0.8, -inf, 0.0, 0.0, 2.0),      # positive loadings, orthant
        (-0.9, 1.8, -2.5, 1.5, 0.5, 2.0),     # rectangle, loadings in (-0.9, 0.9)
        (0.3, 0.6, -1.0, -1.5, 1.0, 1.5),     # rectangle, strong positive loadings
        (-0.5, 1.0, -3.0, 1.0, -0.5, 3.5),    # rectangle around the centre
    ]
    sizes_tol = [(3, 1e-5), (4, 1e-5), (5, 1e-5), (6, 1e-5), (8, 3e-5), (10, 3e-5),
                 (12, 1e-4), (15, 1e-4), (20, 1e-4), (25, 1e-4), (30, 1e-4),
                 (40, 1e-3), (50, 1e-3), (70, 1e-3), (100, 1e-3)]
    for n, tol in sizes_tol:
        for shape in shapes:
            out.append(("normal", inf, n, *shape, tol, 0.0))
    for n in (200, 500, 1000):
        out.append(("normal", inf, n, 0.1, 0.8, -inf, 0.0, 1.5, 2.0, 2e-3, 0.0))
    out.append(("normal", inf, 300, -0.9, 1.8, -3.0, 0.0, 2.5, 1.0, 5e-3, 0.0))
    # Tiny probabilities, asked for a relative tolerance, down to 1.9e-298.
    for n, upper0 in ((3, -3.0), (5, -2.5), (8, -2.0), (4, -4.0)):
        out.append(("normal", inf, n, 0.4, 0.4, -inf, 0.0, upper0, -0.5, 0.0, 1e-3))
    half = math.sqrt(0.5)  # equicorrelation 1/2
    out.append(("normal", inf, 3, half, 0.0, 10.0, 0.0, inf, 0.0, 0.0, 1e-3))
    out.append(("normal", inf, 3, half, 0.0, 30.0, 0.0, inf, 0.0, 0.0, 1e-2))
    # Student t, real and integer nu.
    t_shapes = [
        (-0.2, 0.9, -inf, 0.0, -0.5, 2.5),
        (-0.9, 1.8, -2.5, 1.5, 0.5, 2.0),
        (0.3, 0.6, -1.0, -1.5, 1.0, 1.5),
    ]
    for n, tol in ((3, 1e-5), (5, 1e-4), (8, 1e-4), (12, 1e-3)):
        for nu in (0.8, 2.5, 7.0):
            for shape in t_shapes:
                out.append(("t", nu, n, *shape, tol, 0.0))
    return out


def value_of(row):
    family, nu, n, l0, l1, a0, a1, b0, b1, tol, rtol = row
    lam, lo, up = parameters(n, l0, l1, a0, a1, b0, b1)
    value = normal_value(lam, lo, up) if family == "normal" else t_value(nu, lam, lo, up)
    return mp.nstr(value, 20)


def main():
    table = rows()
    with multiprocessing.Pool(6) as pool:
        values = pool.map(value_of, table, chunksize=1)
    w = sys.stdout
    w.write("family,nu,n,lambda0,lambda1,lower0,lower1,upper0,upper1,abs_tol,rel_tol,value\n")
    for (family, nu, n, l0, l1, a0, a1, b0, b1, tol, rtol), value in zip(table, values):
        w.write(f"{family},{nu!r},{n},{l0!r},{l1!r},{a0!r},{a1!r},{b0!r},{b1!r},{tol!r},"
                f"{rtol!r},{value}\n")


if __name__ == "__main__":
    main()
