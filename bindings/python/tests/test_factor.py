"""Factor models by their loadings: the same probabilities as their covariance matrices,
broadcast over leading axes, the closed form 1/(n+1) of equal correlations 1/2 at n = 1000
without an n x n matrix, and the arguments this layer and the core refuse."""

import numpy as np
import pytest

import tavolimbra as tv

INF = np.inf


def test_loadings_give_the_probabilities_of_their_matrix():
    rng = np.random.default_rng(3)
    n = 6
    for k in (1, 2):
        load = rng.uniform(-0.7, 0.7, (n, k))
        uniq = rng.uniform(0.2, 1.0, n)
        cov = load @ load.T + np.diag(uniq)
        upper = rng.uniform(0.0, 2.0, (4, n))
        lower = -rng.uniform(0.5, 2.5, (4, n))
        factor = tv.mvn_cdf(upper, lower=lower, loadings=load, uniquenesses=uniq,
                            abs_tol=1e-10, return_error=True)
        dense = tv.mvn_cdf(upper, cov=cov, lower=lower, abs_tol=1e-6, method="lattice",
                           return_error=True)
        assert factor.value.shape == (4,)
        assert list(factor.method) == ["direct"] * 4
        assert np.all(factor.error <= 1e-10)
        np.testing.assert_allclose(factor.value, dense.value, atol=3 * dense.error.max() + 1e-10)
    # One factor as a vector, the uniquenesses as a scalar, and a stack of loadings.
    one = tv.mvn_cdf(upper[0], lower=lower[0], loadings=load[:, 0], uniquenesses=0.5)
    assert isinstance(one, float)
    stacked = tv.mvn_cdf(upper[0], lower=lower[0], loadings=np.stack([load, -load]),
                         uniquenesses=uniq)
    assert stacked.shape == (2,)
    # Changing the sign of every loading leaves the matrix, and so the probability, alone.
    assert stacked[0] == pytest.approx(stacked[1], abs=2e-6)


def test_equal_correlations_of_a_thousand_variables():
    n = 1000
    load = np.full(n, np.sqrt(0.5))
    for df in (None, 4.5):
        kwargs = dict(loadings=load, uniquenesses=0.5, abs_tol=1e-10, return_error=True)
        r = tv.mvn_cdf(np.zeros(n), **kwargs) if df is None else tv.mvt_cdf(np.zeros(n), df,
                                                                                **kwargs)
        assert r.status == "converged"
        assert r.value == pytest.approx(1 / (n + 1), abs=1e-10)


@pytest.mark.parametrize("call, message", [
    (lambda: tv.mvn_cdf([0.0, 0.0], cov=np.eye(2), loadings=[1.0, 1.0], uniquenesses=1.0),
     "either cov or loadings"),
    (lambda: tv.mvn_cdf([0.0, 0.0], loadings=np.ones((3, 1)), uniquenesses=1.0),
     r"loadings must have the shape \(\.\.\., 2, k\)"),
    (lambda: tv.mvn_cdf([0.0, 0.0], loadings=[1.0, 1.0], uniquenesses=[1.0, -1.0]),
     r"uniquenesses\[1\] is negative"),
    (lambda: tv.mvn_cdf([0.0, 0.0], loadings=[1.0, 1.0]), "uniquenesses has 0 entries"),
    (lambda: tv.mvn_cdf([[0.0, 0.0], [0.0, 0.0]], loadings=[1.0, np.nan], uniquenesses=1.0),
     r"at batch index 0: loadings\[1\] is NaN"),
])
def test_bad_factor_arguments_are_refused(call, message):
    with pytest.raises(ValueError, match=message):
        call()
