#!/usr/bin/python3
"""Writes the shared case tables that every front end's tests read (C++, C, the tool, R,
Python): cases_rectangle.csv, cases_bivariate.csv and cases_univariate.csv, beside this
script. Each row is one call with its expected answer:

  expect = value   status converged and |value - expected| <= abs_tol (rectangles, bivariate)
                   or relative error <= rel_tol (univariate)
  expect = exact   the value is exactly the expected one (empty intervals: 0 with error 0)
  expect = nan     the value is NaN (univariate: NaN in gives NaN out)
  expect = error   the call is refused: the front end's error (ValueError, stop(), an error
                   code, exit status 2) whose message contains the word in `argument`

Values come from mpmath at 40 digits and from closed forms (the integrals are those of
host_reference.py: one-factor integrals for equicorrelated and one-factor matrices, the
trivariate orthant formula); the multivariate t rows of dimension 2 and more use mpmath's
double-precision quadrature (about 1e-13), far below the tolerances the rows ask for.

Run: /usr/bin/python3 bindings/reference/cases.py
"""

import os

import mpmath as mp

import host_reference as ref

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
INF = mp.inf
NAN = float("nan")

FORMAT = [
    "Lists (limits, cov, mean) are space-separated; inf, -inf and nan are written so; an",
    "empty cov is the identity and an empty mean zero; cov is the full n x n matrix, row by",
    "row. nu is inf for the normal rows: a t row with nu inf must equal the normal answer.",
    "expect: value (within abs_tol or rel_tol), exact (bit for bit), nan, or error (refused,",
    "with `argument` in the message). Lines starting with # are comments; no field holds #",
    "or a comma. Written by cases.py (mpmath at 40 digits and closed forms); do not edit.",
]


def fmt(x):
    if isinstance(x, str):
        return x
    if x != x:
        return "nan"
    return ref.fmt(x)


def vec(values):
    return " ".join(fmt(v) for v in values)


def matrix(corr_rows, d=None):
    n = len(corr_rows)
    d = d or [1.0] * n
    return [corr_rows[i][j] * d[i] * d[j] for i in range(n) for j in range(n)]


def equicorrelation(n, rho):
    return [[1.0 if i == j else rho for j in range(n)] for i in range(n)]


def mp_limits(values):
    return [v if abs(v) == INF else mp.mpf(v) for v in values]


def normal_equi(lower, upper, rho):
    return ref.one_factor_normal(mp_limits(lower), mp_limits(upper),
                                 [mp.sqrt(mp.mpf(rho))] * len(lower))


def t_equi(nu, lower, upper, rho):
    if len(lower) == 1:
        return ref.interval_prob(lambda y: ref.t_cdf(nu, y), mp.mpf(lower[0]), upper[0])
    return ref.one_factor_t(nu, lower, upper, [rho ** 0.5] * len(lower))


def rectangle_rows():
    columns = ["family", "nu", "lower", "upper", "cov", "mean", "abs_tol", "expect", "value",
               "argument", "source"]
    rows = []

    def add(family, nu, lower, upper, cov, mean, abs_tol, expect, value, argument, source):
        rows.append([family, fmt(nu), vec(lower), vec(upper), vec(cov), vec(mean), fmt(abs_tol),
                     expect, "" if value is None else fmt(value), argument, source])

    # Values against independent references.
    add("normal", INF, [-1.0], [2.0], [], [], 1e-6, "value",
        ref.interval_prob(mp.ncdf, mp.mpf(-1), mp.mpf(2)), "", "Phi(2) - Phi(-1)")
    add("normal", INF, [-INF] * 3, [0.0] * 3, matrix(equicorrelation(3, 0.5)), [], 1e-6,
        "value", mp.mpf(1) / 4, "", "orthant: 1/8 + 3 asin(1/2)/(4 pi) = 1/4")
    r21, r31, r32 = 0.5, -0.25, 0.375
    orthant = ref.trivariate_orthant(mp.mpf(r21), mp.mpf(r31), mp.mpf(r32))
    unequal = [[1.0, r21, r31], [r21, 1.0, r32], [r31, r32, 1.0]]
    add("normal", INF, [-INF] * 3, [0.0] * 3, matrix(unequal), [], 1e-6, "value", orthant, "",
        "orthant formula, unequal correlations")
    add("t", 5, [-INF] * 3, [0.0] * 3, matrix(unequal), [], 1e-6, "value", orthant, "",
        "orthant formula (every elliptical law)")
    lo3, up3 = [-1.0, -INF, 0.5], [1.0, 1.5, INF]
    normal3 = normal_equi(lo3, up3, 0.3)
    add("normal", INF, lo3, up3, matrix(equicorrelation(3, 0.3)), [], 1e-6, "value", normal3, "",
        "one-factor integral")
    add("t", INF, lo3, up3, matrix(equicorrelation(3, 0.3)), [], 1e-6, "value", normal3, "",
        "nu = inf is the normal")
    add("t", 3, lo3, up3, matrix(equicorrelation(3, 0.5)), [], 1e-6, "value",
        t_equi(3, lo3, up3, 0.5), "", "one-factor integral over the chi scale")
    add("t", 1, [-2.0, -2.0], [2.0, 1.0], matrix(equicorrelation(2, 0.5)), [], 1e-6, "value",
        t_equi(1, [-2.0, -2.0], [2.0, 1.0], 0.5), "", "one-factor integral, nu = 1")
    add("t", 4, [-0.5], [INF], [], [], 1e-6, "value", t_equi(4, [-0.5], [INF], 0.0), "",
        "univariate t")
    # Five variables with a covariance D R D and a mean m: the limits m + d l give the
    # probability of the standardized limits l (all products exact in binary).
    lo5, up5 = [-2.0, -1.0, -INF, -0.5, -1.5], [1.0, 2.0, 1.0, INF, 0.5]
    d = [0.5, 2.0, 4.0, 1.0, 0.25]
    m = [1.0, -3.0, 0.5, 0.0, 10.0]
    slo = [mi + di * li for mi, di, li in zip(m, d, lo5)]
    sup = [mi + di * ui for mi, di, ui in zip(m, d, up5)]
    cov5 = matrix(equicorrelation(5, 0.6), d)
    # From five variables on the automatic choice is the lattice rule, whose error at the
    # default budget is about 2e-5 here: these rows ask 1e-4.
    add("normal", INF, slo, sup, cov5, m, 1e-4, "value", normal_equi(lo5, up5, 0.6), "",
        "one-factor integral, covariance D R D and mean m")
    add("t", 8, slo, sup, cov5, m, 1e-4, "value", t_equi(8, lo5, up5, 0.6), "",
        "one-factor integral over the chi scale, scale D R D and location m")
    loadings = [0.875, -0.5, 0.25, 0.75]
    factor = [[1.0 if i == j else loadings[i] * loadings[j] for j in range(4)] for i in range(4)]
    lo4, up4 = [-1.0, -INF, -0.5, 0.0], [1.5, 0.5, INF, 2.0]
    add("normal", INF, lo4, up4, matrix(factor), [], 1e-6, "value",
        ref.one_factor_normal(mp_limits(lo4), mp_limits(up4), [mp.mpf(v) for v in loadings]),
        "", "one-factor integral, unequal loadings")
    add("t", 5, lo4, up4, matrix(factor), [], 1e-6, "value",
        ref.one_factor_t(5, lo4, up4, loadings), "", "one-factor integral, unequal loadings")
    add("normal", INF, [-INF] * 8, [1.0] * 8, matrix(equicorrelation(8, 0.25)), [], 1e-4,
        "value", normal_equi([-INF] * 8, [1.0] * 8, 0.25), "", "one-factor integral, n = 8")
    # Beyond the adaptive driver: real nu, and more than twenty variables.
    add("t", 2.5, lo3, up3, matrix(equicorrelation(3, 0.5)), [], 1e-5, "value",
        t_equi(2.5, lo3, up3, 0.5), "", "one-factor integral over the chi scale, real nu")
    lo25 = [-INF] * 25
    up25 = [1.0 + 0.125 * (k % 8) for k in range(25)]
    add("normal", INF, lo25, up25, matrix(equicorrelation(25, 0.5)), [], 1e-4, "value",
        normal_equi(lo25, up25, 0.5), "", "one-factor integral, n = 25")
    add("t", 4.5, lo25, up25, matrix(equicorrelation(25, 0.5)), [], 1e-4, "value",
        t_equi(4.5, lo25, up25, 0.5), "", "one-factor integral over the chi scale, n = 25")
    # X1 = X2 exactly: a singular (positive semi-definite) matrix; the orthant is that of
    # (X1, X3): 1/4 + asin(1/2)/(2 pi) = 1/3.
    singular = [[1.0, 1.0, 0.5], [1.0, 1.0, 0.5], [0.5, 0.5, 1.0]]
    add("normal", INF, [-INF] * 3, [0.0] * 3, matrix(singular), [], 1e-6, "value",
        mp.mpf(1) / 3, "", "singular matrix: orthant of two variables")
    # Empty intervals: exactly 0, also where another variable is unbounded or NaN-free.
    for family, nu in (("normal", INF), ("t", 4)):
        add(family, nu, [0.0, 1.0, -1.0], [1.0, 0.5, 1.0], matrix(equicorrelation(3, 0.5)), [],
            1e-6, "exact", 0.0, "", "lower > upper in one variable")
        add(family, nu, [0.5, -INF], [0.5, INF], matrix(equicorrelation(2, 0.5)), [], 1e-6,
            "exact", 0.0, "", "lower == upper")
        add(family, nu, [INF, -1.0], [INF, 1.0], [], [], 1e-6, "exact", 0.0, "",
            "lower = upper = inf")
        add(family, nu, [-INF] * 3, [INF] * 3, matrix(equicorrelation(3, 0.5)), [], 1e-6,
            "exact", 1.0, "", "every limit infinite")
    # Refused: NaN anywhere, a bad matrix, bad nu, bad tolerance, wrong lengths.
    cov2 = matrix(equicorrelation(2, 0.5))
    bad = [
        ("normal", INF, [NAN, 0.0], [1.0, 1.0], cov2, [], 1e-6, "lower", "NaN limit"),
        ("t", 3, [0.0, 0.0], [1.0, NAN], cov2, [], 1e-6, "upper", "NaN limit"),
        ("normal", INF, [0.0, 2.0], [1.0, NAN], cov2, [], 1e-6, "upper",
         "NaN beside an empty interval"),
        ("normal", INF, [0.0, 0.0], [1.0, 1.0], [1.0, NAN, NAN, 1.0], [], 1e-6, "cov",
         "NaN in the matrix"),
        ("normal", INF, [0.0, 0.0], [1.0, 1.0], cov2, [0.0, NAN], 1e-6, "mean", "NaN mean"),
        ("t", NAN, [0.0, 0.0], [1.0, 1.0], cov2, [], 1e-6, "nu", "NaN degrees of freedom"),
        ("t", 0.0, [0.0, 0.0], [1.0, 1.0], cov2, [], 1e-6, "nu", "nu = 0"),
        ("t", -2.0, [0.0, 0.0], [1.0, 1.0], cov2, [], 1e-6, "nu", "negative nu"),
        ("normal", INF, [0.0] * 3, [1.0] * 3,
         matrix([[1.0, 0.9, -0.9], [0.9, 1.0, 0.9], [-0.9, 0.9, 1.0]]), [], 1e-6, "cov",
         "not positive semi-definite"),
        ("normal", INF, [0.0, 0.0], [1.0, 1.0], [1.0, 0.5, 0.4, 1.0], [], 1e-6, "cov",
         "not symmetric"),
        ("normal", INF, [0.0, 0.0], [1.0, 1.0], [1.0, 0.5, 0.5], [], 1e-6, "cov",
         "wrong number of entries"),
        ("normal", INF, [0.0, 0.0], [1.0, 1.0], cov2, [0.0, 0.0, 0.0], 1e-6, "mean",
         "wrong length"),
        ("normal", INF, [0.0, 0.0], [1.0], [], [], 1e-6, "upper", "lengths differ"),
        ("normal", INF, [0.0, 0.0], [1.0, 1.0], cov2, [], NAN, "abs_tol", "NaN tolerance"),
        ("normal", INF, [0.0, 0.0], [1.0, 1.0], cov2, [], -1.0, "abs_tol",
         "negative tolerance"),
    ]
    for family, nu, lower, upper, cov, mean, tol, argument, source in bad:
        add(family, nu, lower, upper, cov, mean, tol, "error", None, argument, source)
    return columns, rows


def bivariate_rows():
    columns = ["family", "nu", "lower", "upper", "rho", "abs_tol", "expect", "value",
               "argument", "source"]
    rows = []

    def add(family, nu, lower, upper, rho, expect, value, argument, source):
        rows.append([family, fmt(nu), vec(lower), vec(upper), fmt(rho), fmt(1e-14), expect,
                     "" if value is None else fmt(value), argument, source])

    cases = [
        # l1, u1, l2, u2, rho
        (-INF, 0.0, -INF, 0.0, 0.5),
        (-1.0, 2.0, -0.5, 1.5, 0.75),
        (0.5, INF, -INF, 1.0, 0.925),
        (-2.0, INF, -1.0, INF, -0.9),
        (-1.25, 0.75, -INF, INF, 0.6),
        (-3.0, -1.0, -3.0, -1.0, 0.99),
    ]
    for l1, u1, l2, u2, rho in cases:
        a1, b1, a2, b2 = mp_limits([l1, u1, l2, u2])
        value = ref.bivariate_normal(a1, b1, a2, b2, mp.mpf(rho))
        add("normal", INF, [l1, l2], [u1, u2], rho, "value", value, "", "conditional integral")
        add("t", INF, [l1, l2], [u1, u2], rho, "value", value, "", "nu = inf is the normal")
    for nu in (1, 5):
        for l1, u1, l2, u2, rho in cases[:4]:
            a1, b1, a2, b2 = mp_limits([l1, u1, l2, u2])
            add("t", nu, [l1, l2], [u1, u2], rho, "value",
                ref.bivariate_t(nu, a1, b1, a2, b2, mp.mpf(rho)), "", "conditional integral")
    add("normal", INF, [-INF, -INF], [0.0, 0.0], 1.0, "value", mp.mpf(1) / 2, "",
        "rho = 1: P(X <= 0)")
    add("normal", INF, [-INF, -INF], [0.0, 0.0], -1.0, "value", 0.0, "",
        "rho = -1: P(X <= 0, X >= 0) = 0")
    for family, nu in (("normal", INF), ("t", 3)):
        add(family, nu, [1.0, -1.0], [0.5, 1.0], 0.3, "exact", 0.0, "", "lower > upper")
        add(family, nu, [0.0, -1.0], [0.0, 1.0], 0.3, "exact", 0.0, "", "lower == upper")
    add("normal", INF, [NAN, 0.0], [1.0, 1.0], 0.5, "error", None, "lower", "NaN limit")
    add("t", 3, [0.0, 0.0], [1.0, 1.0], NAN, "error", None, "rho", "NaN correlation")
    add("normal", INF, [0.0, 0.0], [1.0, 1.0], 1.5, "error", None, "rho", "|rho| > 1")
    add("t", 0.0, [0.0, 0.0], [1.0, 1.0], 0.5, "error", None, "nu", "nu = 0")
    return columns, rows


def univariate_rows():
    """distribution, nu, function (cdf, sf, logcdf, ppf), x (the argument: x or p), value,
    rel_tol. The t rows at nu = inf are the normal ones."""
    columns = ["distribution", "nu", "function", "x", "expect", "value", "rel_tol", "source"]
    rows = []
    tol = 1e-13

    def add(distribution, nu, function, x, expect, value, rel_tol=tol, source="mpmath"):
        rows.append([distribution, fmt(nu), function, fmt(x), expect,
                     "" if value is None else fmt(value), fmt(rel_tol), source])

    def normal_values(function, x):
        x = mp.mpf(x)
        if function == "cdf":
            return mp.ncdf(x)
        if function == "sf":
            return mp.ncdf(-x)
        if function == "logcdf":
            # log1p of the complement where the cdf is near 1: at 40 digits 1 - 1e-33 keeps
            # only 7 digits of its deviation from 1.
            return mp.log1p(-mp.ncdf(-x)) if x > 0 else mp.log(mp.ncdf(x))
        return ref.normal_quantile(x)

    def t_values(nu, function, x):
        x = mp.mpf(x)
        if function == "cdf":
            return ref.t_cdf(nu, x)
        if function == "sf":
            return ref.t_cdf(nu, -x)
        if function == "logcdf":
            return mp.log1p(-ref.t_cdf(nu, -x)) if x > 0 else mp.log(ref.t_cdf(nu, x))
        return ref.t_quantile(nu, x)

    normal_args = {
        "cdf": [-37.5, -8.25, -1.5, 0.0, 1.0, 6.0],
        "sf": [-3.0, 0.5, 8.0, 30.0],
        "logcdf": [-1000.0, -40.0, -2.0, 0.0, 5.0, 12.0],
        "ppf": [1e-300, 1e-20, 0.025, 0.5, 0.8, 0.999999],
    }
    for function, args in normal_args.items():
        for x in args:
            v = normal_values(function, x)
            add("normal", INF, function, x, "value", v)
            if x in (-1.5, 8.0, -40.0, 1e-20):
                add("t", INF, function, x, "value", v, source="nu = inf is the normal")
    t_args = {
        "cdf": [-1e10, -40.0, -2.0, 0.0, 0.75, 3.0],
        "sf": [-2.0, 0.5, 40.0],
        "logcdf": [-1e100, -3.0, 0.0, 50.0],
        "ppf": [1e-300, 1e-12, 0.01, 0.5, 0.975, 0.999999],
    }
    for nu in (1, 3, 30):
        for function, args in t_args.items():
            for x in args:
                add("t", nu, function, x, "value", t_values(nu, function, x))
    # Real degrees of freedom.
    for nu, function, x in ((2.5, "cdf", -3.0), (0.5, "cdf", 1.0), (7.25, "ppf", 1e-8),
                            (1e6, "cdf", -5.0)):
        add("t", nu, function, x, "value", t_values(mp.mpf(nu), function, x))
    # The ends of the quantile's domain, and NaN.
    for distribution, nu in (("normal", INF), ("t", 4)):
        add(distribution, nu, "ppf", 0.0, "exact", -INF, "", "p = 0")
        add(distribution, nu, "ppf", 1.0, "exact", INF, "", "p = 1")
        add(distribution, nu, "cdf", -INF, "exact", 0.0, "", "x = -inf")
        add(distribution, nu, "cdf", INF, "exact", 1.0, "", "x = inf")
        for function in ("cdf", "sf", "logcdf", "ppf"):
            add(distribution, nu, function, NAN, "nan", None, "", "NaN in, NaN out")
        add(distribution, nu, "ppf", 1.5, "nan", None, "", "p outside [0, 1]")
        add(distribution, nu, "ppf", -0.25, "nan", None, "", "p outside [0, 1]")
    for nu in (0.0, -3.0, NAN):
        for function in ("cdf", "ppf"):
            add("t", nu, function, 0.25, "nan", None, "", "nu <= 0 or NaN")
    return columns, rows


def write(name, columns, rows, what):
    with open(os.path.join(HERE, name), "w") as out:
        for line in [what] + FORMAT:
            out.write("# " + line + "\n")
        out.write(",".join(columns) + "\n")
        for row in rows:
            row[-1] = row[-1].replace(", ", "; ")
            assert all("," not in f and "#" not in f for f in row), row
            out.write(",".join(row) + "\n")


def main():
    write("cases_rectangle.csv", *rectangle_rows(),
          "P(lower <= X <= upper), X normal (family normal) or t with nu degrees of freedom,"
          " mean and covariance (scale) cov.")
    write("cases_bivariate.csv", *bivariate_rows(),
          "P(lower <= (X, Y) <= upper), standard bivariate normal or t, correlation rho.")
    write("cases_univariate.csv", *univariate_rows(),
          "Univariate normal and t: function(x) for cdf, sf (1 - cdf), logcdf (log cdf) and"
          " ppf (the quantile, x = p).")


if __name__ == "__main__":
    main()
