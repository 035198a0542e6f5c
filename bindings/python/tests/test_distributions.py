"""The univariate family with loc and scale (log densities, log survival and inverse
survival functions against mpmath in the far tails, the location-scale identities bit for
bit) and the multivariate densities (against the closed form through NumPy's linear algebra
and mpmath, the univariate t, large n where the density underflows, shapes and refusals)."""

import math

import mpmath as mp
import numpy as np
import pytest

import tavolimbra as tv
from conftest import relative_error

mp.mp.dps = 50


def t_log_density(x, nu, n=1, q=None):
    """log density of the standardized multivariate t at squared Mahalanobis length q."""
    x, nu = mp.mpf(x), mp.mpf(nu)
    q = x * x if q is None else mp.mpf(q)
    return (mp.loggamma((nu + n) / 2) - mp.loggamma(nu / 2) - n / 2 * mp.log(nu * mp.pi)
            - (nu + n) / 2 * mp.log1p(q / nu))


def normal_sf(x):
    return mp.ncdf(-mp.mpf(x))


def t_sf(x, nu):
    x, nu = mp.mpf(x), mp.mpf(nu)
    # S(x) = I_{nu/(nu+x^2)}(nu/2, 1/2) / 2 for x > 0.
    return mp.betainc(nu / 2, 0.5, 0, nu / (nu + x * x), regularized=True) / 2


REFERENCES = [
    # (call, mpmath reference, relative tolerance)
    ("norm_logpdf(40)", lambda: tv.norm_logpdf(40.0), lambda: -800 - mp.log(2 * mp.pi) / 2, 1e-15),
    ("norm_logsf(30)", lambda: tv.norm_logsf(30.0), lambda: mp.log(normal_sf(30)), 1e-14),
    ("norm_logsf(-3)", lambda: tv.norm_logsf(-3.0), lambda: mp.log(normal_sf(-3)), 1e-14),
    ("norm_isf(1e-300)", lambda: tv.norm_isf(1e-300),
     lambda: mp.findroot(lambda x: mp.log(normal_sf(x)) - mp.log(mp.mpf(1e-300)), 37.0), 1e-14),
    ("t_logpdf(0, 1)", lambda: tv.t_logpdf(0.0, 1.0), lambda: -mp.log(mp.pi), 1e-15),
    ("t_logpdf(1e200, 3)", lambda: tv.t_logpdf(1e200, 3.0), lambda: t_log_density(1e200, 3), 1e-14),
    ("t_logpdf(2.5, 1e6)", lambda: tv.t_logpdf(2.5, 1e6), lambda: t_log_density(2.5, 10**6), 1e-13),
    ("t_logpdf(-4, 0.3)", lambda: tv.t_logpdf(-4.0, 0.3), lambda: t_log_density(-4, 0.3), 1e-14),
    ("t_logsf(1e30, 2.5)", lambda: tv.t_logsf(1e30, 2.5), lambda: mp.log(t_sf(1e30, 2.5)), 1e-13),
    ("t_isf(1e-12, 4)", lambda: tv.t_isf(1e-12, 4.0),
     lambda: mp.findroot(lambda x: mp.log(t_sf(x, 4)) - mp.log(mp.mpf(1e-12)), 1000.0), 1e-12),
]


@pytest.mark.parametrize("name, got, want, tolerance", REFERENCES, ids=[r[0] for r in REFERENCES])
def test_univariate_functions_against_mpmath(name, got, want, tolerance):
    assert relative_error(got(), float(want())) <= tolerance


def test_location_and_scale_are_scipys_convention():
    x = np.linspace(-6.0, 6.0, 25)
    loc, scale, df = 1.5, 2.0, 4.5
    z = (x - loc) / scale
    for family, args in (("norm", ()), ("t", (df,))):
        f = {name: getattr(tv, f"{family}_{name}") for name in
             ("pdf", "logpdf", "cdf", "logcdf", "sf", "logsf", "ppf", "isf")}
        for name in ("cdf", "logcdf", "sf", "logsf"):
            np.testing.assert_array_equal(f[name](x, *args, loc, scale), f[name](z, *args))
        np.testing.assert_array_equal(f["pdf"](x, *args, loc, scale), f["pdf"](z, *args) / scale)
        np.testing.assert_array_equal(f["logpdf"](x, *args, loc=loc, scale=scale),
                                      f["logpdf"](z, *args) - math.log(scale))
        p = np.linspace(0.0, 1.0, 11)
        np.testing.assert_array_equal(f["ppf"](p, *args, loc, scale), loc + scale * f["ppf"](p, *args))
        # isf is ppf mirrored; sf and logsf are cdf and logcdf mirrored, exactly.
        np.testing.assert_array_equal(f["isf"](p, *args), -f["ppf"](p, *args))
        np.testing.assert_array_equal(f["sf"](x, *args), f["cdf"](-x, *args))
        np.testing.assert_array_equal(f["logsf"](x, *args), f["logcdf"](-x, *args))
        # The defaults change no bit; a scale that is not > 0 gives NaN, elementwise.
        np.testing.assert_array_equal(f["cdf"](x, *args, 0.0, 1.0), f["cdf"](x, *args))
        got = f["cdf"](0.5, *args, 0.0, np.array([1.0, 0.0, -1.0, np.nan]))
        assert not np.isnan(got[0]) and np.isnan(got[1:]).all()
    assert type(tv.t_isf(0.25, 3, loc=1.0)) is float


def gaussian_log_density(x, mean, cov):
    d = x - mean
    _, log_det = np.linalg.slogdet(cov)
    return -0.5 * (d @ np.linalg.solve(cov, d) + len(x) * math.log(2 * math.pi) + log_det)


def test_multivariate_densities_against_the_closed_form():
    rng = np.random.default_rng(4)
    a = rng.normal(size=(4, 4))
    cov = a @ a.T + 0.5 * np.eye(4)
    mean = rng.normal(size=4)
    x = rng.normal(size=(6, 4))
    want = np.array([gaussian_log_density(p, mean, cov) for p in x])
    np.testing.assert_allclose(tv.mvn_logpdf(x, mean, cov), want, rtol=1e-13)
    np.testing.assert_allclose(tv.mvn_pdf(x, mean, cov), np.exp(want), rtol=1e-13)
    # t: the density at squared Mahalanobis length q, from mpmath.
    for nu in (0.7, 5.0, 1e8):
        q = [float(d @ np.linalg.solve(cov, d)) for d in x - mean]
        _, log_det = np.linalg.slogdet(cov)
        want = [float(t_log_density(0, nu, 4, qi)) - 0.5 * log_det for qi in q]
        np.testing.assert_allclose(tv.mvt_logpdf(x, nu, mean, cov), want, rtol=1e-12)
    np.testing.assert_array_equal(tv.mvt_logpdf(x, np.inf, mean, cov), tv.mvn_logpdf(x, mean, cov))
    # One variable: the univariate density with scale sqrt(cov).
    assert tv.mvt_logpdf([1.3], 3.5, [0.2], [[4.0]]) == pytest.approx(
        tv.t_logpdf(1.3, 3.5, 0.2, 2.0), rel=1e-15)


def test_densities_stay_finite_where_they_underflow_and_broadcast():
    n = 1000
    cov = np.full((n, n), 0.3) + 0.7 * np.eye(n)
    x = np.full(n, 3.0)
    log_f = tv.mvn_logpdf(x, cov=cov)
    assert tv.mvn_pdf(x, cov=cov) == 0.0 and np.isfinite(log_f)
    # Equicorrelation: det = 0.7^(n-1) (0.7 + 0.3 n), x' cov^-1 x for x = 3 * ones.
    log_det = (n - 1) * math.log(0.7) + math.log(0.7 + 0.3 * n)
    q = 9 * n / (0.7 + 0.3 * n)
    assert log_f == pytest.approx(-0.5 * (q + n * math.log(2 * math.pi) + log_det), rel=1e-13)
    # Batches: per-row matrices and df broadcast with the points; NaN and infinite points.
    covs = np.stack([np.eye(2), 2 * np.eye(2), [[1.0, 0.5], [0.5, 1.0]]])
    got = tv.mvt_logpdf(np.zeros((3, 2)), np.array([[3.0], [np.inf]]), cov=covs)
    assert got.shape == (2, 3)
    assert got[1, 1] == pytest.approx(-math.log(4 * math.pi))
    out = tv.mvn_logpdf([[0.0, np.nan], [np.inf, 0.0]])
    assert np.isnan(out[0]) and out[1] == -np.inf
    assert type(tv.mvn_pdf([0.0, 0.0])) is float


@pytest.mark.parametrize("call, error, message", [
    (lambda: tv.mvn_logpdf([0.0, 0.0], cov=[[1.0, 1.0], [1.0, 1.0]]), ValueError,
     "^mvn_logpdf: cov is not positive definite"),
    (lambda: tv.mvn_pdf([0.0, 0.0], cov=[[1.0, 0.2], [0.3, 1.0]]), ValueError, "not symmetric"),
    (lambda: tv.mvt_pdf([0.0, 0.0], -1.0), ValueError, "^mvt_pdf: df must be positive"),
    (lambda: tv.mvn_logpdf([0.0, 0.0], [0.0, np.nan]), ValueError, r"mean\[1\] is NaN"),
    (lambda: tv.mvn_logpdf([0.0, 0.0], cov=np.eye(3)), ValueError, "cov is 3 x 3, for 2"),
    (lambda: tv.mvn_logpdf([0.0, 1j]), TypeError, "x must be real numbers, not complex"),
])
def test_density_refusals(call, error, message):
    with pytest.raises(error, match=message):
        call()
