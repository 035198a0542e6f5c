"""The NumPy-shaped interface: broadcasting over leading axes, result types, batches on
threads with the GIL released, the core's messages, interruption, and the defaults."""

import inspect
import signal
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import tavolimbra as tv
from tavolimbra import _core

INF = np.inf


def equicorrelation(n, rho):
    return np.full((n, n), rho) + (1 - rho) * np.eye(n)


COV3 = equicorrelation(3, 0.5)
# Twelve rectangles of three variables, different in every variable.
UPPER = np.linspace(-0.5, 2.0, 36).reshape(12, 3)
LOWER = -np.linspace(0.25, 1.5, 36).reshape(12, 3)[::-1]


def test_one_rectangle_gives_floats_and_a_scalar_result():
    p = tv.mvn_cdf([0.0, 0.0, 0.0], cov=COV3)
    assert type(p) is float and abs(p - 0.25) <= 1e-6
    r = tv.mvn_cdf([0.0, 0.0, 0.0], cov=COV3, return_error=True)
    assert r.value == p and r.converged is True
    assert (type(r.error), r.status, type(r.evaluations), type(r.method)) == (
        float, "converged", int, str)
    value, error, status, evaluations, method = r  # a tuple as well
    assert 0 < error <= 1e-6 and evaluations > 0 and method in ("direct", "lattice")


def test_leading_axes_broadcast_and_each_entry_is_its_own_call():
    means = np.array([[0.0, 0.0, 0.0], [0.5, -0.25, 0.0]])[:, None, :]  # (2, 1, 3)
    dfs = np.array([3.0, 7.0, INF, 5.0])[None, :4]  # (1, 4)
    got = tv.mvt_cdf(UPPER[:4], dfs, means, COV3, lower=LOWER[0], return_error=True)
    assert got.value.shape == got.status.shape == got.method.shape == (2, 4)
    assert got.status.dtype.kind == "U" and got.evaluations.dtype == np.int64
    for i in range(2):
        for j in range(4):
            one = tv.mvt_cdf(UPPER[j], dfs[0, j], means[i, 0], COV3, lower=LOWER[0],
                             return_error=True)
            assert (got.value[i, j], got.error[i, j], got.status[i, j]) == one[:3]


def test_stacked_matrices_and_the_shorthands_for_cov_and_mean():
    covs = np.stack([COV3, equicorrelation(3, -0.25), np.diag([1.0, 4.0, 0.25])])
    got = tv.mvn_cdf(UPPER[:3], cov=covs)
    assert got.shape == (3,)
    for k in range(3):
        assert got[k] == tv.mvn_cdf(UPPER[k], cov=covs[k])
    # A vector is the variances of independent variables, a scalar a multiple of the
    # identity, a scalar mean the same for every variable.
    x = np.array([0.5, 1.0, 2.0])
    assert tv.mvn_cdf(x, 1.0, [4.0, 4.0, 4.0]) == tv.mvn_cdf(x, [1.0] * 3, 4.0 * np.eye(3))
    assert tv.mvn_cdf(x, 1.0, 4.0) == tv.mvn_cdf(x, [1.0] * 3, 4.0 * np.eye(3))
    # Independent variables: the product of the univariate probabilities.
    want = np.prod(tv.norm_cdf((x - 1.0) / 2.0))
    assert abs(tv.mvn_cdf(x, 1.0, 4.0) - want) <= 1e-6
    assert tv.mvn_cdf(0.0) == 0.5  # a scalar is one variable


def test_an_empty_batch_gives_empty_arrays():
    got = tv.mvn_cdf(np.zeros((0, 3)), cov=COV3, return_error=True)
    assert got.value.shape == got.status.shape == (0,)


def test_survival_function_is_the_upper_orthant():
    x = np.array([[-0.5, 0.25, 1.0], [0.0, 0.0, 0.0]])
    np.testing.assert_array_equal(tv.mvn_sf(x, cov=COV3),
                                  tv.mvn_cdf([INF] * 3, cov=COV3, lower=x))
    np.testing.assert_array_equal(tv.mvt_sf(x, 5, cov=COV3),
                                  tv.mvt_cdf([INF] * 3, 5, cov=COV3, lower=x))
    # By symmetry the upper orthant at x is the lower one at -x.
    assert abs(tv.mvn_sf(x[0], cov=COV3) - tv.mvn_cdf(-x[0], cov=COV3)) <= 2e-6
    # One variable: 1 - cdf without cancellation, far in the tail.
    assert tv.mvn_sf([9.0]) == pytest.approx(tv.norm_sf(9.0), rel=1e-12)


@pytest.mark.parametrize("threads", [2, 5, 0])
def test_batches_give_the_same_bits_on_any_number_of_threads(threads):
    one = tv.mvt_cdf(UPPER, 4, cov=COV3, lower=LOWER, threads=1, return_error=True)
    many = tv.mvt_cdf(UPPER, 4, cov=COV3, lower=LOWER, threads=threads, return_error=True)
    for a, b in zip(one, many):
        np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("threads", [2, 7])
def test_one_lattice_problem_gives_the_same_bits_on_any_number_of_threads(threads):
    cov = equicorrelation(12, 0.4)
    upper = np.linspace(-0.5, 2.0, 12)
    one = tv.mvt_cdf(upper, 5.5, cov=cov, method="lattice", abs_tol=1e-5, return_error=True)
    many = tv.mvt_cdf(upper, 5.5, cov=cov, method="lattice", abs_tol=1e-5, threads=threads,
                      return_error=True)
    assert one == many and one.method == "lattice"


def test_a_batch_releases_the_gil():
    # 100 rectangles of five variables on one thread take about a quarter of a second; while
    # they run, this thread keeps executing Python code only if the call released the GIL.
    cov = equicorrelation(5, 0.3)
    upper = np.linspace(0.0, 2.0, 500).reshape(100, 5)
    # The lattice driver: the automatic method integrates equal correlations over their one
    # factor in microseconds.
    worker = threading.Thread(target=tv.mvn_cdf, args=(upper,),
                              kwargs=dict(cov=cov, abs_tol=1e-5, method="lattice"))
    ticks = 0
    worker.start()
    while worker.is_alive():
        ticks += 1
        time.sleep(0.0005)
    worker.join()
    assert ticks >= 20


BAD = [
    # The core's messages name the argument; a batch adds the position of the problem.
    (lambda: tv.mvn_cdf([0.0, np.nan], cov=np.eye(2)), "upper"),
    (lambda: tv.mvn_cdf([[0.0, 0.0], [0.0, np.nan]]), r"^problem 1: .*upper"),
    (lambda: tv.mvn_cdf(np.zeros((2, 3, 2)), cov=[[1.0, 2.0], [2.0, 1.0]]), r"^problem 0: .*cov"),
    (lambda: tv.mvt_cdf([0.0, 0.0], [3.0, -1.0]), r"^problem 1: .*nu"),
    (lambda: tv.mvn_cdf([0.0, 0.0], method="fastest"), "fastest"),
    (lambda: tv.mvn_cdf([0.0, 0.0], rel_tol=np.nan), "rel_tol"),
    (lambda: tv.mvn_cdf([0.0, 0.0], cov=np.ones((2, 3))), r"cov must have the shape"),
    (lambda: tv.mvn_cdf(np.zeros((3, 2)), lower=np.zeros((2, 2))), "cannot be broadcast"),
    (lambda: tv.mvn_cdf(["a", 0.0]), "upper must be real numbers"),
    (lambda: tv.bvn_cdf([0.0, 0.0, 0.0], 0.5), "last axis of length 2"),
    (lambda: tv.bvt_cdf([[0.0, 0.0]] * 3, [0.5, 0.5, 2.0], 4), r"^problem 2: .*rho"),
]


@pytest.mark.parametrize("call, message", BAD)
def test_bad_arguments_raise_value_errors_with_the_cores_message(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_a_spent_budget_warns_unless_the_errors_are_returned():
    cov = equicorrelation(6, 0.3)
    upper, lower = [1.0, 2.0, 0.5, 1.5, 1.0, 3.0], [-1.0] * 6
    with pytest.warns(tv.AccuracyWarning, match="1 of 1 problems"):
        rough = tv.mvt_cdf(upper, 4, cov=cov, lower=lower, abs_tol=1e-12,
                           max_evaluations=2000)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = tv.mvt_cdf(upper, 4, cov=cov, lower=lower, abs_tol=1e-12, max_evaluations=2000,
                       return_error=True)
        fine = tv.mvt_cdf(upper, 4, cov=cov, lower=lower, abs_tol=1e-5, return_error=True)
    assert r.status == "budget_exhausted" and r.value == rough and not r.converged
    assert fine.status == "converged"
    assert abs(rough - fine.value) <= max(10 * r.error, 1e-3)


def test_signature_defaults_are_the_cores():
    core = _core.default_options()
    for f in (tv.mvn_cdf, tv.mvt_cdf, tv.mvn_sf, tv.mvt_sf):
        p = inspect.signature(f).parameters
        for name in ("abs_tol", "rel_tol", "max_evaluations"):
            assert p[name].default == core[name], (f.__name__, name)
        assert p["method"].default == "auto" and core["method"] == "automatic"
        assert p["threads"].default == core["threads"] == 1
    assert tv.DEFAULT_SEED == core["seed"]
    # seed=None is the default seed, so lattice results repeat; another seed moves them
    # within their error.
    cov = equicorrelation(6, 0.4)
    same = [tv.mvn_cdf(UPPER[0].repeat(2), cov=cov, method="lattice", abs_tol=1e-4, seed=s,
                       return_error=True) for s in (None, tv.DEFAULT_SEED, 12345)]
    assert same[0] == same[1] and same[2].value != same[0].value
    assert abs(same[2].value - same[0].value) <= 3 * (same[0].error + same[2].error)


def test_univariate_functions_broadcast_like_numpy():
    x = np.linspace(-3.0, 3.0, 12)
    df = np.array([1.0, 4.5, 30.0, INF])[:, None]
    got = tv.t_cdf(x, df)
    assert got.shape == (4, 12)
    for i in range(4):
        for j in range(0, 12, 5):
            assert got[i, j] == tv.t_cdf(float(x[j]), float(df[i, 0]))
    np.testing.assert_array_equal(got[3], tv.norm_cdf(x))
    # Strided views, integer input and lists convert.
    np.testing.assert_array_equal(tv.norm_sf(x[::3]), [tv.norm_sf(float(v)) for v in x[::3]])
    assert tv.norm_ppf(np.array([0, 1])).tolist() == [-INF, INF]
    assert type(tv.t_ppf(0.25, 3)) is float


LONG_CALLS = {
    # Uninterrupted, each runs for about a minute or more (with the lattice driver: the
    # automatic method integrates these equal correlations over their one factor quickly).
    "batch on one thread": lambda cov: tv.mvn_cdf(
        np.linspace(0.0, 2.0, 5 * 20_000).reshape(20_000, 5), cov=cov[:5, :5], abs_tol=1e-5,
        threads=1, method="lattice"),
    "batch on four threads": lambda cov: tv.mvn_cdf(
        np.linspace(0.0, 2.0, 5 * 80_000).reshape(80_000, 5), cov=cov[:5, :5], abs_tol=1e-5,
        threads=4, method="lattice"),
    # One problem at tolerance 0: the adaptive rule with a budget of 2^31 - 1 evaluations,
    # the lattice rule with 10^10.
    "one adaptive problem": lambda cov: tv.mvn_cdf(
        np.linspace(0.0, 2.0, 10), cov=cov[:10, :10], abs_tol=0.0, method="adaptive",
        max_evaluations=2**31 - 1, return_error=True),
    "one lattice problem": lambda cov: tv.mvn_cdf(
        np.linspace(0.0, 2.0, 30), cov=cov, abs_tol=0.0, method="lattice",
        max_evaluations=10**10, return_error=True),
    "a gradient": lambda cov: tv.mvn_gradient(
        np.linspace(0.0, 2.0, 30), cov=cov, abs_tol=0.0, max_evaluations=10**10,
        method="lattice"),
    "a log-probability": lambda cov: tv.mvn_logcdf(
        np.full(30, -2.0), cov=cov, abs_tol=0.0, max_evaluations=10**10),
}


@pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs signal.setitimer")
@pytest.mark.parametrize("call", sorted(LONG_CALLS))
def test_a_signal_interrupts_a_long_call_promptly(call):
    assert threading.current_thread() is threading.main_thread()
    cov = equicorrelation(30, 0.3)
    references = sys.getrefcount(cov)

    def handler(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            LONG_CALLS[call](cov)
        elapsed = time.monotonic() - start
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # Control returns within about a second of the signal (generous for a loaded machine;
    # uninterrupted, the call would take a minute or more).
    assert elapsed < 5.0
    assert sys.getrefcount(cov) == references
    # Nothing is left behind: the next call works as before.
    assert abs(tv.mvn_cdf([0.0, 0.0, 0.0], cov=COV3) - 0.25) <= 1e-6
