"""The shared case tables of bindings/reference (cases.py), which every front end checks:
values against mpmath and closed forms, exact zeros of empty intervals, NaN and the refusals
with the library's message. One test per row, named by its source."""

import math

import numpy as np
import pytest

import tavolimbra as tv
from conftest import numbers, read_table


def matrix(row, key, n):
    entries = numbers(row[key])
    if not entries:
        return None
    return np.reshape(entries, (n, n)) if len(entries) == n * n else np.array(entries)


def rectangle(row, **options):
    lower, upper = numbers(row["lower"]), numbers(row["upper"])
    n = len(upper)
    mean = numbers(row["mean"]) or None
    cov = matrix(row, "cov", n)
    options.setdefault("abs_tol", float(row["abs_tol"]))
    if row["family"] == "normal":
        return tv.mvn_cdf(upper, mean, cov, lower=lower, return_error=True, **options)
    return tv.mvt_cdf(upper, float(row["nu"]), mean, cov, lower=lower, return_error=True,
                      **options)


def bivariate(row):
    lower, upper, rho = numbers(row["lower"]), numbers(row["upper"]), float(row["rho"])
    if row["family"] == "normal":
        return tv.bvn_cdf(upper, rho, lower=lower, return_error=True)
    return tv.bvt_cdf(upper, rho, float(row["nu"]), lower=lower, return_error=True)


# The tables name the core's arguments; this front end calls nu df.
PYTHON_NAMES = {"nu": "df"}


def check(row, call):
    expect = row["expect"]
    if expect == "error":
        with pytest.raises(ValueError, match=PYTHON_NAMES.get(row["argument"], row["argument"])):
            call(row)
        return
    got = call(row)
    want = float(row["value"])
    if expect == "exact":
        assert (got.value, got.error, got.status) == (want, 0.0, "converged")
        return
    assert got.status == "converged", got
    assert abs(got.value - want) <= float(row["abs_tol"]), (got, want)


def cases(name):
    rows = read_table(name)
    assert rows
    return [pytest.param(r, id=f"{i}-{r['family']}-{r['source']}") for i, r in enumerate(rows)]


@pytest.mark.parametrize("row", cases("cases_rectangle.csv"))
def test_rectangle(row):
    check(row, rectangle)


@pytest.mark.parametrize("row", cases("cases_bivariate.csv"))
def test_bivariate(row):
    check(row, bivariate)


UNIVARIATE = read_table("cases_univariate.csv")
FUNCTIONS = {
    ("normal", "cdf"): lambda x, nu: tv.norm_cdf(x),
    ("normal", "sf"): lambda x, nu: tv.norm_sf(x),
    ("normal", "logcdf"): lambda x, nu: tv.norm_logcdf(x),
    ("normal", "ppf"): lambda x, nu: tv.norm_ppf(x),
    ("t", "cdf"): tv.t_cdf,
    ("t", "sf"): tv.t_sf,
    ("t", "logcdf"): tv.t_logcdf,
    ("t", "ppf"): tv.t_ppf,
}


def univariate(row):
    f = FUNCTIONS[row["distribution"], row["function"]]
    return f(float(row["x"]), float(row["nu"]))


@pytest.mark.parametrize("row", [
    pytest.param(r, id=f"{i}-{r['distribution']}-{r['nu']}-{r['function']}({r['x']})")
    for i, r in enumerate(UNIVARIATE)])
def test_univariate(row):
    got = univariate(row)
    assert isinstance(got, float)
    if row["expect"] == "nan":
        assert math.isnan(got)
    elif row["expect"] == "exact":
        assert got == float(row["value"])
    else:
        want = float(row["value"])
        assert abs(got - want) <= float(row["rel_tol"]) * abs(want), (got, want)


@pytest.mark.parametrize("key", sorted(FUNCTIONS))
def test_univariate_arrays_give_the_elementwise_bits(key):
    rows = [r for r in UNIVARIATE if (r["distribution"], r["function"]) == key]
    x = np.array([float(r["x"]) for r in rows])
    nu = np.array([float(r["nu"]) for r in rows])
    got = FUNCTIONS[key](x, nu)
    want = [univariate(r) for r in rows]
    np.testing.assert_array_equal(got, want)
