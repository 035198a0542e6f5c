"""The module's first functions stay thin wrappers over the new ones: the same answers, the
old argument names, Result(value, error, status) with the integer status."""

import numpy as np
import pytest

import tavolimbra as tv

INF = np.inf
CORR = np.full((3, 3), 0.5) + 0.5 * np.eye(3)


def test_rectangles_are_the_new_calls_with_the_old_names():
    lower, upper = [-1.0, -INF, 0.5], [1.0, 1.5, INF]
    r = tv.normal_rect(lower, upper, CORR, maxcalls=50000, abstol=1e-5)
    new = tv.mvn_cdf(upper, cov=CORR, lower=lower, max_evaluations=50000, abs_tol=1e-5,
                     method="adaptive", return_error=True)
    assert r == tv.Result(new.value, new.error, 0) and float(r) == new.value
    mean, d = np.array([1.0, -2.0, 0.5]), np.array([2.0, 0.5, 1.0])
    sigma = CORR * np.outer(d, d)
    s = tv.t_rect(mean + d * lower, mean + d * upper, 3, sigma=sigma, mean=mean)
    assert s.status == 0
    assert abs(s.value - tv.t_rect(lower, upper, 3, CORR).value) <= 2e-6
    assert tv.t_rect(lower, upper, INF, CORR) == tv.normal_rect(lower, upper, CORR)
    with pytest.raises(ValueError, match="not both"):
        tv.normal_rect(lower, upper, CORR, sigma=CORR)
    # corr is a correlation matrix: the core's check of its diagonal.
    with pytest.raises(ValueError, match=r"corr\[1\]\[1\]"):
        tv.t_rect(lower, upper, 3, np.diag([1.0, 2.0, 1.0]))


def test_rectangles_keep_the_adaptive_rule_beyond_four_variables():
    cov = np.full((6, 6), 0.3) + 0.7 * np.eye(6)
    r = tv.t_rect([-1.0] * 6, [1.0, 2.0, 0.5, 1.5, 1.0, 3.0], 4, cov)
    new = tv.mvt_cdf([1.0, 2.0, 0.5, 1.5, 1.0, 3.0], 4, cov=cov, lower=[-1.0] * 6,
                     max_evaluations=100000, method="adaptive", return_error=True)
    assert (r.value, r.error) == (new.value, new.error) and new.method == "adaptive"


def test_a_spent_budget_is_status_1_with_a_warning():
    with pytest.warns(tv.AccuracyWarning, match="maxcalls = 500"):
        r = tv.normal_rect([-1.0] * 5, [1.0] * 5, np.full((5, 5), 0.2) + 0.8 * np.eye(5),
                           maxcalls=500, abstol=1e-12)
    assert r.status == 1


def test_empty_intervals_now_give_zero_instead_of_an_error():
    assert tv.normal_rect([0.0, 2.0], [1.0, 1.0]) == tv.Result(0.0, 0.0, 0)
    assert tv.bivariate_t([0.0, 2.0], [1.0, 1.0], 0.5, 3) == 0.0


def test_bivariate_and_univariate_wrappers():
    lower = np.array([[-1.0, -INF], [0.0, 0.5]])
    upper = np.array([[2.0, 0.5], [INF, 1.0]])
    rho = np.array([0.3, -0.6])
    np.testing.assert_array_equal(tv.bivariate_normal(lower, upper, rho),
                                  tv.bvn_cdf(upper, rho, lower=lower))
    np.testing.assert_array_equal(tv.bivariate_t(lower, upper, rho, 5),
                                  tv.bvt_cdf(upper, rho, 5, lower=lower))
    x = np.linspace(-4.0, 4.0, 9)
    np.testing.assert_array_equal(tv.normal_cdf(x), tv.norm_cdf(x))
    np.testing.assert_array_equal(tv.normal_quantile(tv.norm_cdf(x)), tv.norm_ppf(tv.norm_cdf(x)))
    np.testing.assert_array_equal(tv.t_quantile(0.3, [1, 4]), tv.t_ppf(0.3, [1, 4]))
    assert tv.library_path().endswith(".so")
