#!/usr/bin/python3
"""Writes the reference tables that the R and Python host tests compare against.

Every value is computed with mpmath at 40 significant digits from first principles:
  * univariate: Phi(x) = erfc(-x/sqrt 2)/2; the t distribution function through the
    regularised incomplete beta function; quantiles by root finding on those;
  * bivariate: one-dimensional integrals of the conditional distribution (for the t case
    Y given X = x is t with nu + 1 degrees of freedom, location rho x and scale
    sqrt((1 - rho^2)(nu + x^2)/(nu + 1)));
  * multivariate, equicorrelated rho >= 0: X_i = sqrt(rho) Z + sqrt(1 - rho) E_i, so the
    normal probability is one integral over Z, and the t probability one more over the
    chi scale S = sqrt(chi2_nu / nu); trivariate orthants by the closed form
    1/8 + (asin r12 + asin r13 + asin r23)/(4 pi), which holds for every elliptical law.

Run: /usr/bin/python3 bindings/reference/host_reference.py  (writes the three .csv files
beside this script).
"""

import os

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
INF = mp.inf


def fmt(x):
    """Shortest text that reads back as the binary64 nearest to x."""
    if x == INF:
        return "inf"
    if x == -INF:
        return "-inf"
    return repr(float(x))


def normal_cdf(x):
    return mp.ncdf(x)


def t_cdf(nu, t):
    if t == INF:
        return mp.mpf(1)
    if t == -INF:
        return mp.mpf(0)
    t = mp.mpf(t)
    tail = mp.betainc(mp.mpf(nu) / 2, mp.mpf(1) / 2, 0, nu / (nu + t * t), regularized=True) / 2
    return tail if t < 0 else 1 - tail


def t_density(nu, t):
    nu = mp.mpf(nu)
    return (mp.gamma((nu + 1) / 2) / (mp.sqrt(nu * mp.pi) * mp.gamma(nu / 2))
            * (1 + t * t / nu) ** (-(nu + 1) / 2))


def quantile(cdf, p):
    """The x with cdf(x) = p for a law symmetric about 0: the upper half by reflection,
    the lower half by the Illinois method on log cdf(x) = log p inside a doubled bracket."""
    p = mp.mpf(p)
    if p == 0.5:
        return mp.mpf(0)
    if p > 0.5:
        return -quantile(cdf, 1 - p)
    lo, hi = mp.mpf(-1), mp.mpf(0)
    while cdf(lo) > p:
        hi, lo = lo, lo * 2
    x = mp.findroot(lambda v: mp.log(cdf(v)) - mp.log(p), (lo, hi), solver="illinois",
                    tol=mp.mpf(10) ** -70)
    assert abs(cdf(x) - p) <= p * mp.mpf(10) ** (-30), (p, x)
    return x


def normal_quantile(p):
    return quantile(mp.ncdf, p)


def t_quantile(nu, p):
    return quantile(lambda v: t_cdf(nu, v), p)


def interval_prob(cdf, lo, hi):
    """P(lo <= X <= hi) without cancellation in the upper tail."""
    if lo > 0:
        return cdf(-lo) - cdf(-hi)
    return cdf(hi) - cdf(lo)


def split_points(a, b):
    pts = [a]
    for c in (-4, -1, 0, 1, 4):
        if a < c < b:
            pts.append(mp.mpf(c))
    pts.append(b)
    return pts


def bivariate_normal(l1, u1, l2, u2, rho):
    s = mp.sqrt(1 - rho * rho)

    def f(x):
        return mp.npdf(x) * interval_prob(mp.ncdf, (l2 - rho * x) / s, (u2 - rho * x) / s)

    return mp.quad(f, split_points(l1, u1))


def bivariate_t(nu, l1, u1, l2, u2, rho):
    def f(x):
        sc = mp.sqrt((1 - rho * rho) * (nu + x * x) / (nu + 1))
        return t_density(nu, x) * interval_prob(lambda y: t_cdf(nu + 1, y),
                                                (l2 - rho * x) / sc, (u2 - rho * x) / sc)

    return mp.quad(f, split_points(l1, u1))


def one_factor_normal(lower, upper, loadings, scale=1):
    """P(lower*scale <= X <= upper*scale) for X_i = l_i Z + sqrt(1 - l_i^2) E_i: unit
    variances and correlations l_i l_j (all equal to rho for l_i = sqrt(rho))."""

    def f(z):
        prod = mp.npdf(z)
        for lo, hi, a in zip(lower, upper, loadings):
            b = mp.sqrt(1 - a * a)
            prod *= interval_prob(mp.ncdf, (lo * scale - a * z) / b, (hi * scale - a * z) / b)
        return prod

    return mp.quad(f, [-INF, -3, 0, 3, INF])


def one_factor_t(nu, lower, upper, loadings):
    """The t probability as the mean of the normal one over the chi scale S. This nested
    integral runs in mpmath's double-precision context (fp): at 20 digits a single row
    takes minutes. Checked against a 20-digit run for nu = 3, lower (-1, -inf), upper
    (1, 2), rho 0.3: 0.5835302680607748130773 against 0.5835302680607778 here."""
    fp = mp.fp

    def normal_part(scale):
        def f(z):
            prod = fp.npdf(z)
            for lo, hi, a in zip(lower, upper, loadings):
                b = fp.sqrt(1 - a * a)
                lo_z = (lo * scale - a * z) / b
                hi_z = (hi * scale - a * z) / b
                prod *= (fp.ncdf(-lo_z) - fp.ncdf(-hi_z)) if lo_z > 0 else (
                    fp.ncdf(hi_z) - fp.ncdf(lo_z))
            return prod

        return fp.quad(f, [-fp.inf, -3, 0, 3, fp.inf])

    const = nu ** (nu / 2) / (2 ** (nu / 2 - 1) * fp.gamma(nu / 2))

    def g(s):
        return const * s ** (nu - 1) * fp.exp(-nu * s * s / 2) * normal_part(s)

    return fp.quad(g, [0, 0.5, 1, 2, fp.inf])


def trivariate_orthant(r12, r13, r23):
    return mp.mpf(1) / 8 + (mp.asin(r12) + mp.asin(r13) + mp.asin(r23)) / (4 * mp.pi)


def write(name, header, columns, rows):
    with open(os.path.join(HERE, name), "w") as out:
        for line in header:
            out.write("# " + line + "\n")
        out.write(",".join(columns) + "\n")
        for row in rows:
            out.write(",".join(row) + "\n")


def univariate_rows():
    """function, nu, x, value and the density: at x for the distribution functions, at the
    quantile for the quantiles (what turns an error in the quantile into one in p)."""
    rows = []
    for x in (-37.5, -20.0, -8.25, -3.0, -1.5, -0.5, 0.0, 0.25, 1.0, 2.5, 6.0, 8.0):
        rows.append(["normal_cdf", "0", fmt(x), fmt(normal_cdf(x)), fmt(mp.npdf(x))])
    for p in (1e-300, 1e-20, 1e-12, 1e-11, 0.001, 0.025, 0.075, 0.3, 0.5, 0.8, 0.975,
              0.999999):
        z = normal_quantile(mp.mpf(p))
        rows.append(["normal_quantile", "0", fmt(p), fmt(z), fmt(mp.npdf(z))])
    for nu in (1, 2, 3, 4, 7, 10, 30):
        for t in (-12.0, -2.0, -0.5, 0.0, 0.75, 3.0):
            rows.append(["t_cdf", str(nu), fmt(t), fmt(t_cdf(nu, t)),
                         fmt(t_density(nu, mp.mpf(t)))])
    for nu in (1, 2, 3, 5, 10, 25):
        for p in (1e-6, 0.01, 0.2, 0.5, 0.9, 0.975):
            t = t_quantile(nu, mp.mpf(p))
            rows.append(["t_quantile", str(nu), fmt(p), fmt(t), fmt(t_density(nu, t))])
    return rows


def bivariate_rows():
    cases = [
        # l1, u1, l2, u2, rho
        (-INF, 0.0, -INF, 0.0, 0.5),
        (-INF, 1.0, -INF, -0.5, -0.3),
        (-1.0, 2.0, -0.5, 1.5, 0.75),
        (0.5, INF, -INF, 1.0, 0.925),
        (-2.0, INF, -1.0, INF, -0.9),
        (-INF, -2.5, 1.0, INF, 0.25),
        (-1.25, 0.75, -INF, INF, 0.6),
        (-INF, INF, -INF, INF, -0.2),
        (-3.0, -1.0, -3.0, -1.0, 0.99),
        (0.0, 0.0, -1.0, 1.0, 0.4),
    ]
    rows = []
    for c in cases:
        l1, u1, l2, u2, rho = [mp.mpf(v) if abs(v) != INF else v for v in c]
        rows.append(["normal", "0"] + [fmt(v) for v in c]
                    + [fmt(bivariate_normal(l1, u1, l2, u2, rho))])
    for nu in (1, 2, 5, 12):
        for c in cases[:7]:
            l1, u1, l2, u2, rho = [mp.mpf(v) if abs(v) != INF else v for v in c]
            rows.append(["t", str(nu)] + [fmt(v) for v in c]
                        + [fmt(bivariate_t(nu, l1, u1, l2, u2, rho))])
    return rows


def vec(values):
    return " ".join(fmt(v) for v in values)


def factor_correlations(loadings):
    """The packed strictly lower triangle, row by row, of the correlations l_i l_j."""
    return [loadings[i] * loadings[j] for i in range(len(loadings)) for j in range(i)]


def multivariate_rows():
    rows = []

    def mp_values(values):
        return [mp.mpf(v) if abs(v) != INF else v for v in values]

    equi_normal = [
        # lower, upper, rho
        ([-1.0], [2.0], 0.0),
        ([-INF, -INF, -INF], [0.0, 0.0, 0.0], 0.5),
        ([-1.0, -INF, 0.5], [1.0, 1.5, INF], 0.3),
        ([-2.0, -1.0, -INF, -0.5, -1.5], [1.0, 2.0, 1.0, INF, 0.5], 0.6),
        ([-INF] * 8, [1.0] * 8, 0.25),
        ([-1.0, -INF, -1.0, -INF], [INF, 0.5, 2.0, INF], 0.0),
    ]
    for lower, upper, rho in equi_normal:
        n = len(lower)
        loadings = [mp.sqrt(mp.mpf(rho))] * n
        rows.append(["normal", "0", str(n), vec(lower), vec(upper),
                     vec([rho] * (n * (n - 1) // 2)),
                     fmt(one_factor_normal(mp_values(lower), mp_values(upper), loadings)),
                     "equicorrelated"])
    equi_t = [
        (3, [-1.0, -INF, 0.5], [1.0, 1.5, INF], 0.3),
        (3, [-1.0, -INF, 0.5], [1.0, 1.5, INF], 0.5),  # the README example
        (1, [-2.0, -2.0], [2.0, 1.0], 0.5),
        (8, [-2.0, -1.0, -INF, -0.5, -1.5], [1.0, 2.0, 1.0, INF, 0.5], 0.6),
        (4, [-0.5], [INF], 0.0),
    ]
    for nu, lower, upper, rho in equi_t:
        n = len(lower)
        value = (interval_prob(lambda y: t_cdf(nu, y), mp.mpf(lower[0]), upper[0]) if n == 1
                 else one_factor_t(nu, lower, upper, [rho ** 0.5] * n))
        rows.append(["t", str(nu), str(n), vec(lower), vec(upper),
                     vec([rho] * (n * (n - 1) // 2)), fmt(value), "equicorrelated"])
    # Unequal correlations l_i l_j (exactly representable products), so that the order of
    # the packed triangle matters.
    loadings = [0.875, -0.5, 0.25, 0.75]
    lower, upper = [-1.0, -INF, -0.5, 0.0], [1.5, 0.5, INF, 2.0]
    corr = factor_correlations(loadings)
    rows.append(["normal", "0", "4", vec(lower), vec(upper), vec(corr),
                 fmt(one_factor_normal(mp_values(lower), mp_values(upper),
                                       [mp.mpf(v) for v in loadings])), "one factor"])
    rows.append(["t", "5", "4", vec(lower), vec(upper), vec(corr),
                 fmt(one_factor_t(5, lower, upper, loadings)), "one factor"])
    # Trivariate orthants with unequal correlations, packed (r21, r31, r32).
    for family, nu, (r21, r31, r32) in (("normal", 0, (0.5, -0.25, 0.375)),
                                        ("t", 5, (0.5, -0.25, 0.375)),
                                        ("normal", 0, (-0.4, -0.3, 0.2))):
        value = trivariate_orthant(mp.mpf(r21), mp.mpf(r31), mp.mpf(r32))
        rows.append([family, str(nu), "3", vec([-INF] * 3), vec([0.0] * 3),
                     vec([r21, r31, r32]), fmt(value), "orthant"])
    return rows


def main():
    common = "generated by host_reference.py with mpmath at 40 digits; do not edit"
    write("host_univariate.csv",
          [common, "nu is 0 for the normal rows; x is the argument (z, p or t); density is"
           " that of the law at x (distribution functions) or at value (quantiles)"],
          ["function", "nu", "x", "value", "density"], univariate_rows())
    write("host_bivariate.csv",
          [common, "P(l1 <= X <= u1, l2 <= Y <= u2), correlation rho; nu 0 for normal"],
          ["family", "nu", "l1", "u1", "l2", "u2", "rho", "value"], bivariate_rows())
    write("host_multivariate.csv",
          [common + " (the t rows of dimension 2 and more in double precision)",
           "lower, upper and the packed strictly lower correlation triangle"
           " (row by row) are space-separated lists"],
          ["family", "nu", "n", "lower", "upper", "corr", "value", "source"],
          multivariate_rows())


if __name__ == "__main__":
    main()
