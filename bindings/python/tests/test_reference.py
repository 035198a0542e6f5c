"""Values against the high-precision tables of bindings/reference (host_reference.py).

Each test states its budget and, when it fails, names the worst row."""

import math

import numpy as np
import pytest

import tavolimbra as tv
from conftest import numbers, read_table, relative_error


def worst(rows, error_of):
    """(largest error, its row) over rows."""
    errors = [(error_of(row), row) for row in rows]
    return max(errors, key=lambda e: e[0])


UNIVARIATE = read_table("host_univariate.csv")

# function -> (call on one row, error measure, budget)
EPS = 2.0**-52

# function -> (call, error of one row, budget on that error)
UNIVARIATE_BUDGETS = {
    # Chebyshev-series Phi: within a few rounding errors of the value and of the argument,
    # whose relative rounding the tail magnifies by |x| f(x) / F(x) (about x^2).
    "normal_cdf": (lambda x, nu: tv.normal_cdf(x),
                   lambda got, r: abs(got - r["value"]) / (
                       EPS * (r["value"] + abs(r["x"]) * r["density"])), 4.0),
    # Rational approximations of the quantile: a few ulps.
    "normal_quantile": (lambda p, nu: tv.normal_quantile(p),
                        lambda got, r: relative_error(got, r["value"]), 1e-14),
    # Closed forms summed in double precision: a few ulps of 1, absolute.
    "t_cdf": (lambda x, nu: tv.t_cdf(x, nu), lambda got, r: abs(got - r["value"]), 2e-15),
    # Start value and one Halley step on the absolute-accuracy t cdf: the error of the
    # quantile, carried into p by the density, is a few ulps of 1.
    "t_quantile": (lambda p, nu: tv.t_quantile(p, nu),
                   lambda got, r: abs(got - r["value"]) * r["density"], 1e-15),
}


@pytest.mark.parametrize("function", sorted(UNIVARIATE_BUDGETS))
def test_univariate_against_reference(function):
    call, error, budget = UNIVARIATE_BUDGETS[function]
    rows = [{k: (v if k == "function" else float(v)) for k, v in r.items()}
            for r in UNIVARIATE if r["function"] == function]
    assert rows
    err, row = worst(rows, lambda r: error(call(r["x"], r["nu"]), r))
    assert err <= budget, f"error {err:.3g} > {budget:g} at {row}"


def test_univariate_functions_are_elementwise():
    rows = [r for r in UNIVARIATE if r["function"] == "t_cdf"]
    x = np.array([float(r["x"]) for r in rows]).reshape(-1, 2)
    nu = np.array([float(r["nu"]) for r in rows]).reshape(-1, 2)
    got = tv.t_cdf(x, nu)
    assert got.shape == x.shape
    for (i, j), v in np.ndenumerate(got):
        assert v == tv.t_cdf(float(x[i, j]), float(nu[i, j]))
    # Broadcasting: one nu for a column of x.
    column = tv.t_cdf(x[:, :1], 3)
    assert column.shape == (x.shape[0], 1)
    assert column[2, 0] == tv.t_cdf(float(x[2, 0]), 3)


BIVARIATE = read_table("host_bivariate.csv")


@pytest.mark.parametrize("family, budget", [("normal", 1e-15), ("t", 1e-15)])
def test_bivariate_against_reference(family, budget):
    rows = [r for r in BIVARIATE if r["family"] == family]
    assert rows

    def error_of(row):
        lower = [float(row["l1"]), float(row["l2"])]
        upper = [float(row["u1"]), float(row["u2"])]
        rho = float(row["rho"])
        got = (tv.bivariate_normal(lower, upper, rho) if family == "normal" else
               tv.bivariate_t(lower, upper, rho, float(row["nu"])))
        return abs(got - float(row["value"]))

    err, row = worst(rows, error_of)
    assert err <= budget, f"absolute error {err:.3g} > {budget:g} at {row}"


def test_bivariate_vectorised_over_rows_and_broadcast_rho():
    rows = [r for r in BIVARIATE if r["family"] == "t" and r["nu"] == "5"]
    lower = np.array([[float(r["l1"]), float(r["l2"])] for r in rows])
    upper = np.array([[float(r["u1"]), float(r["u2"])] for r in rows])
    rho = np.array([float(r["rho"]) for r in rows])
    want = np.array([float(r["value"]) for r in rows])
    got = tv.bivariate_t(lower, upper, rho, 5)
    assert got.shape == (len(rows),)
    assert np.abs(got - want).max() <= 1e-15
    # One rectangle against several correlations.
    several = tv.bivariate_normal([-np.inf, -np.inf], [0.0, 0.0], [-0.5, 0.0, 0.5])
    np.testing.assert_allclose(several, 0.25 + np.arcsin([-0.5, 0.0, 0.5]) / (2 * np.pi),
                               rtol=0, atol=1e-15)


def test_bivariate_t_with_infinite_nu_is_the_normal():
    lower, upper = [-1.0, -np.inf], [2.0, 0.5]
    assert tv.bivariate_t(lower, upper, 0.3, np.inf) == tv.bivariate_normal(lower, upper, 0.3)


MULTIVARIATE = read_table("host_multivariate.csv")
ABSTOL = 1e-6


def tolerance(row):
    # In eight dimensions (a seven-dimensional integral) the deterministic cubature needs
    # far more evaluations per digit; 1e-4 keeps the test fast.
    return 1e-4 if int(row["n"]) > 5 else ABSTOL


def rectangle(row, **options):
    lower, upper = numbers(row["lower"]), numbers(row["upper"])
    n = int(row["n"])
    corr = np.eye(n)
    rows, cols = np.tril_indices(n, -1)
    corr[rows, cols] = numbers(row["corr"])
    corr[cols, rows] = corr[rows, cols]
    options.setdefault("abstol", tolerance(row))
    if row["family"] == "normal":
        return tv.normal_rect(lower, upper, corr, **options)
    return tv.t_rect(lower, upper, int(row["nu"]), corr, **options)


@pytest.mark.parametrize("family", ["normal", "t"])
def test_rectangles_against_reference(family):
    # Budget: the requested absolute tolerance, met by the value itself and claimed by the
    # error estimate with status 0.
    rows = [r for r in MULTIVARIATE if r["family"] == family]
    assert rows
    results = [rectangle(r) for r in rows]
    for row, result in zip(rows, results):
        assert isinstance(result, tv.Result)
        assert result.status == 0, row
        assert result.error <= tolerance(row), row
    err, row = worst(list(zip(rows, results)),
                     lambda rr: abs(rr[1].value - float(rr[0]["value"])) / tolerance(rr[0]))
    assert err <= 1.0, f"error {err:.3g} tolerances at {row[0]}"


@pytest.mark.parametrize("family", ["normal", "t"])
def test_covariance_and_mean_form_matches_the_standardised_problem(family):
    # X = mean + D Z: the limits mean + d * z give the probability of the standardised row.
    row = next(r for r in MULTIVARIATE if r["family"] == family and r["n"] == "5")
    lower, upper = np.array(numbers(row["lower"])), np.array(numbers(row["upper"]))
    d = np.array([0.5, 2.0, 4.0, 1.0, 0.25])
    mean = np.array([1.0, -3.0, 0.5, 0.0, 10.0])
    corr = np.full((5, 5), 0.6)
    np.fill_diagonal(corr, 1.0)
    sigma = corr * np.outer(d, d)
    options = dict(sigma=sigma, mean=mean, abstol=ABSTOL)
    if family == "normal":
        got = tv.normal_rect(mean + d * lower, mean + d * upper, **options)
    else:
        got = tv.t_rect(mean + d * lower, mean + d * upper, int(row["nu"]), **options)
    assert got.status == 0
    assert abs(got.value - float(row["value"])) <= ABSTOL
    assert abs(got.value - rectangle(row).value) <= 1e-12


def test_t_rectangle_with_infinite_nu_is_the_normal_one():
    row = next(r for r in MULTIVARIATE if r["family"] == "normal" and r["n"] == "5")
    normal = rectangle(row)
    as_t = tv.t_rect(numbers(row["lower"]), numbers(row["upper"]), math.inf,
                     np.where(np.eye(5) == 1, 1.0, 0.6), abstol=ABSTOL)
    assert as_t == normal


def test_empty_and_unbounded_rectangles():
    corr = np.array([[1.0, 0.5], [0.5, 1.0]])
    assert tv.normal_rect([np.inf, 0.0], [np.inf, 1.0], corr) == tv.Result(0.0, 0.0, 0)
    assert tv.t_rect([-np.inf] * 2, [np.inf] * 2, 3, corr) == tv.Result(1.0, 0.0, 0)
    assert tv.normal_rect([0.5], [0.5]).value == 0.0


@pytest.mark.parametrize("rect", [lambda *a: tv.normal_rect(*a),
                                  lambda *a: tv.t_rect(a[0], a[1], 4, a[2])])
def test_a_singular_correlation_gives_the_lower_dimensional_probability(rect):
    # X1 = X2 exactly: the checks accept the semi-definite matrix (its smallest eigenvalue
    # rounds to about -2e-16), and the orthant is that of (X1, X3): 1/4 + asin(1/2)/(2 pi).
    corr = np.array([[1.0, 1.0, 0.5], [1.0, 1.0, 0.5], [0.5, 0.5, 1.0]])
    result = rect([-np.inf] * 3, [0.0, 0.0, 0.0], corr)
    assert result.status == 0
    assert abs(result.value - 1 / 3) <= ABSTOL
    # Two variables at correlation 1: P(X <= 0, X <= 1) = 1/2.
    assert rect([-np.inf] * 2, [0.0, 1.0], np.ones((2, 2))).value == pytest.approx(0.5,
                                                                                 abs=1e-15)
