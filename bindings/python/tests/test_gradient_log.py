"""Gradients and log-probabilities against closed forms: the trivariate orthant (its
correlation derivative 1/(4 pi sqrt(1 - rho^2)) and the conditional orthant at the corner),
independent variables (products of univariate terms), a finite difference along a symmetric
change of the matrix, and orthants far below the smallest double."""

import math

import numpy as np
import pytest

import tavolimbra as tv

INF = np.inf


def equicorrelation(n, rho):
    return np.full((n, n), rho) + (1 - rho) * np.eye(n)


def test_trivariate_orthant_gradient_in_closed_form():
    rho = 0.5
    g = tv.mvn_gradient([0.0, 0.0, 0.0], cov=equicorrelation(3, rho), abs_tol=1e-9)
    assert g.status == "converged" and not g.undefined
    # dP/drho_12 changes both entries: cov[0, 1] + cov[1, 0].
    want = 1 / (4 * math.pi * math.sqrt(1 - rho * rho))
    assert g.cov[0, 1] + g.cov[1, 0] == pytest.approx(want, abs=1e-8)
    np.testing.assert_array_equal(g.cov, g.cov.T)
    # dP/db_1 = phi(0) P(X2 <= 0, X3 <= 0 | X1 = 0): correlation (1/2 - 1/4) / (3/4) = 1/3.
    corner = tv.norm_pdf(0.0) * (0.25 + math.asin(1 / 3) / (2 * math.pi))
    np.testing.assert_allclose(g.upper, corner, rtol=0, atol=1e-9)
    np.testing.assert_array_equal(g.lower, 0.0)  # infinite limits contribute nothing
    np.testing.assert_array_equal(g.mean, -(g.lower + g.upper))


def test_independent_variables_are_products_of_univariate_terms():
    lower, upper = np.array([-1.0, -INF, 0.5]), np.array([1.5, 0.25, INF])
    mean, sd = np.array([0.5, -1.0, 0.0]), np.array([2.0, 0.5, 1.0])
    g = tv.mvn_gradient(upper, mean, sd ** 2, lower=lower, abs_tol=1e-10)
    a, b = (lower - mean) / sd, (upper - mean) / sd
    p = tv.norm_cdf(b) - tv.norm_cdf(a)
    others = np.array([np.prod(np.delete(p, i)) for i in range(3)])
    assert g.value == pytest.approx(np.prod(p), abs=1e-10)
    np.testing.assert_allclose(g.upper, tv.norm_pdf(b) / sd * others, rtol=0, atol=1e-10)
    np.testing.assert_allclose(g.lower, -tv.norm_pdf(a) / sd * others, rtol=0, atol=1e-10)


def test_matrix_gradient_matches_a_central_difference_along_a_symmetric_change():
    cov = np.array([[2.0, 0.6, -0.3], [0.6, 1.0, 0.4], [-0.3, 0.4, 1.5]])
    direction = np.array([[0.3, -0.2, 0.1], [-0.2, 0.0, 0.25], [0.1, 0.25, -0.4]])
    lower, upper = [-1.0, -INF, -0.5], [1.0, 0.75, 2.0]
    g = tv.mvn_gradient(upper, cov=cov, lower=lower, abs_tol=1e-10)
    h = 1e-4
    plus = tv.mvn_cdf(upper, cov=cov + h * direction, lower=lower, abs_tol=1e-12)
    minus = tv.mvn_cdf(upper, cov=cov - h * direction, lower=lower, abs_tol=1e-12)
    assert (g.cov * direction).sum() == pytest.approx((plus - minus) / (2 * h), abs=1e-7)


def test_t_gradients_and_where_they_do_not_exist():
    # One variable: the density at the limits.
    g = tv.mvt_gradient([1.25], 4.0, lower=[-0.5])
    assert g.upper[0] == pytest.approx(tv.t_pdf(1.25, 4.0), rel=1e-12)
    assert g.lower[0] == pytest.approx(-tv.t_pdf(-0.5, 4.0), rel=1e-12)
    # The matrix derivatives of t need df > 2; a singular matrix has none.
    for got in (tv.mvt_gradient([0.0, 0.5], 2.0, cov=equicorrelation(2, 0.3)),
                tv.mvn_gradient([0.0, 0.5, 1.0], cov=np.ones((3, 3)))):
        assert got.undefined and np.isnan(got.cov).all()


def test_gradients_broadcast_over_leading_axes():
    upper = np.array([[0.0, 0.5, 1.0], [1.0, -0.5, 0.25]])
    g = tv.mvt_gradient(upper, 5.0, cov=equicorrelation(3, 0.4))
    assert g.value.shape == (2,) and g.upper.shape == (2, 3) and g.cov.shape == (2, 3, 3)
    one = tv.mvt_gradient(upper[1], 5.0, cov=equicorrelation(3, 0.4))
    np.testing.assert_array_equal(g.cov[1], one.cov)
    assert g.value[1] == one.value


@pytest.mark.parametrize("b, n", [(-8.0, 3), (-30.0, 4), (-40.0, 5)])
def test_log_of_tiny_independent_orthants(b, n):
    want = n * tv.norm_logcdf(b)  # log Phi(b)^n, below the smallest double for b = -40
    r = tv.mvn_logcdf([b] * n, rel_tol=1e-4, abs_tol=0.0, return_error=True)
    assert abs(r.log_value - want) <= 1e-4
    assert r.underflow == (want < math.log(np.finfo(float).tiny))
    assert (r.value == 0.0) == r.underflow


def test_log_of_a_correlated_tiny_orthant_is_consistent_with_the_probability():
    cov = equicorrelation(4, 0.5)
    r = tv.mvn_logcdf([-3.0] * 4, cov=cov, rel_tol=1e-4, abs_tol=0.0, return_error=True)
    # The probability to 1e-5 relative (the default budget reaches it; 1e-6 needs a little
    # more than the budget's lattice size), well inside the comparison's 2e-4.
    p = tv.mvn_cdf([-3.0] * 4, cov=cov, rel_tol=1e-5, abs_tol=0.0, return_error=True)
    assert r.status == p.status == "converged"
    assert abs(r.log_value - math.log(p.value)) <= 2e-4
    t = tv.mvt_logcdf([-3.0] * 4, 6.0, cov=cov, rel_tol=1e-4, abs_tol=0.0)
    assert abs(t - math.log(tv.mvt_cdf([-3.0] * 4, 6.0, cov=cov, rel_tol=1e-6,
                                       abs_tol=0.0))) <= 2e-4
    assert tv.mvn_logcdf([1.0, 2.0], lower=[1.5, 0.0]) == -INF  # an empty rectangle
