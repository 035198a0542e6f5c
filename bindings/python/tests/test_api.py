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
    # Bad values: the core's messages in the caller's words, prefixed with the function; a
    # batch names the first bad rectangle's batch index.
    (lambda: tv.mvn_cdf([0.0, np.nan], cov=np.eye(2)), r"^mvn_cdf: upper\[1\] is NaN"),
    (lambda: tv.mvn_cdf([[0.0, 0.0], [0.0, np.nan]]), r"^mvn_cdf: at batch index 1: upper\[1\]"),
    (lambda: tv.mvn_cdf(np.zeros((2, 3, 2)), cov=[[1.0, 2.0], [2.0, 1.0]]),
     r"at batch index \(0, 0\): cov is not positive semi-definite"),
    (lambda: tv.mvt_cdf([0.0, 0.0], [3.0, -1.0]), r"^mvt_cdf: at batch index 1: df must be positive"),
    (lambda: tv.mvt_logcdf([0.0, 0.0], np.nan), r"^mvt_logcdf: df is NaN"),
    (lambda: tv.mvn_sf([np.nan, 0.0]), r"^mvn_sf: x\[0\] is NaN"),
    (lambda: tv.mvn_cdf([0.0, 0.0], rel_tol=np.nan), "rel_tol is NaN"),
    (lambda: tv.mvn_cdf([0.0, 0.0], max_evaluations=0), "max_evaluations must be at least 1"),
    # Values that the core's types cannot hold, and the Python spellings of the methods.
    (lambda: tv.mvn_cdf([0.0, 0.0], method="qmc"),
     r"method 'qmc' is not one of 'auto', 'adaptive' or 'lattice'"),
    (lambda: tv.mvn_cdf([0.0, 0.0], max_evaluations=10**20), r"from 1 to 2\*\*63 - 1"),
    (lambda: tv.mvn_cdf([0.0, 0.0], seed=-1), r"seed must be from 0 to 2\*\*64 - 1 \(got -1\)"),
    (lambda: tv.mvn_cdf([0.0, 0.0], seed=2**70), "seed must be from 0"),
    (lambda: tv.mvn_cdf([0.0, 0.0], threads=-1), r"threads must be 0 .* to 1024 \(got -1\)"),
    (lambda: tv.mvn_cdf([0.0, 0.0], threads=tv.MAX_THREADS + 1), "threads must be"),
    (lambda: tv.mvn_gradient([0.0, 0.0], parts="matrix"), "parts 'matrix'"),
    # Shapes: named as the caller passed them, and only those.
    (lambda: tv.mvn_cdf([0.0, 0.0], cov=np.ones((2, 3))), r"cov must have the shape"),
    (lambda: tv.mvn_cdf([0.0, 0.0, 0.0], cov=np.eye(2)), r"cov is 2 x 2, for 3 variables"),
    (lambda: tv.mvn_cdf([0.0, 0.0], lower=[0.0, 0.0, 0.0]), r"last axes of upper \(2\) and lower \(3\)"),
    (lambda: tv.mvn_cdf(np.zeros((3, 2)), lower=np.zeros((2, 2))),
     r"of upper \(3,\) and lower \(2,\) cannot be broadcast"),
    (lambda: tv.mvt_cdf(np.zeros((3, 2)), np.ones(2)), r"of upper \(3,\) and df \(2,\) cannot"),
    (lambda: tv.mvn_cdf(np.zeros((3, 0))), r"upper has no variables"),
    (lambda: tv.mvn_cdf([]), r"upper has no variables"),
    (lambda: tv.t_cdf(np.zeros(3), np.ones(2)), r"^t_cdf: the shapes of x \(3,\) and df \(2,\)"),
    (lambda: tv.norm_ppf(np.zeros(3), scale=np.ones(2)), r"of p \(3,\) and scale \(2,\)"),
    (lambda: tv.bvn_cdf([0.0, 0.0, 0.0], 0.5), "last axis of length 2"),
    (lambda: tv.bvt_cdf([[0.0, 0.0]] * 3, [0.5, 0.5, 2.0], 4), r"at batch index 2: rho"),
    (lambda: tv.mvn_logpdf([0.0, 0.0], cov=np.ones((2, 2))), "not positive definite"),
]


@pytest.mark.parametrize("call, message", BAD)
def test_bad_values_raise_value_errors_in_the_callers_words(call, message):
    with pytest.raises(ValueError, match=message):
        call()


WRONG_TYPES = [
    (lambda: tv.mvn_cdf(["a", 0.0]), "upper must be real numbers, not strings"),
    (lambda: tv.mvn_cdf("0"), "upper must be real numbers, not strings"),
    (lambda: tv.mvn_cdf([1j, 0.0]), "upper must be real numbers, not complex"),
    (lambda: tv.mvn_cdf(None), "upper must be real numbers, not None"),
    (lambda: tv.mvn_cdf([0.0, None]), "upper must be real numbers, not objects such as None"),
    (lambda: tv.mvn_cdf([0.0, 0.0], cov=np.eye(2) + 0j), "cov must be real numbers, not complex"),
    (lambda: tv.mvn_cdf([0.0, 0.0], max_evaluations=1.5), "max_evaluations must be an integer"),
    (lambda: tv.mvn_cdf([0.0, 0.0], max_evaluations="1e6"), "max_evaluations must be an integer"),
    (lambda: tv.mvn_cdf([0.0, 0.0], seed=1.5), "seed must be an integer, not the float 1.5"),
    (lambda: tv.mvn_cdf([0.0, 0.0], threads=True), "threads must be an integer, not bool"),
    (lambda: tv.mvn_cdf([0.0, 0.0], method=None), r"method must be one of .* not None"),
    (lambda: tv.mvn_cdf([0.0, 0.0], abs_tol="0"), "abs_tol must be a real number, not str"),
    (lambda: tv.mvn_cdf([0.0, 0.0], return_error=1), "return_error must be True or False"),
    (lambda: tv.norm_cdf(1 + 2j), "^norm_cdf: x must be real numbers, not complex"),
    (lambda: tv.t_ppf(0.5, "3"), "^t_ppf: df must be real numbers, not strings"),
    (lambda: tv.norm_pdf(None), "x must be real numbers, not None"),
]


@pytest.mark.parametrize("call, message", WRONG_TYPES)
def test_wrong_types_raise_type_errors_naming_the_argument(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_integral_floats_and_generators_are_accepted_where_integers_are_expected():
    cov = equicorrelation(6, 0.4)
    upper = UPPER[0].repeat(2)
    base = tv.mvn_cdf(upper, cov=cov, method="lattice", abs_tol=1e-4, seed=7,
                      max_evaluations=100_000, threads=2)
    assert tv.mvn_cdf(upper, cov=cov, method="lattice", abs_tol=1e-4, seed=7.0,
                      max_evaluations=1e5, threads=2.0) == base
    # A Generator gives a seed drawn from it: the same generator state, the same result; the
    # state advances, so the next call uses other shifts.
    draws = [tv.mvn_cdf(upper, cov=cov, method="lattice", abs_tol=1e-4,
                        seed=np.random.default_rng(3)) for _ in range(2)]
    rng = np.random.default_rng(3)
    first, second = (tv.mvn_cdf(upper, cov=cov, method="lattice", abs_tol=1e-4, seed=rng)
                     for _ in range(2))
    assert draws[0] == draws[1] == first and second != first


def test_scalar_limits_apply_to_every_variable():
    cov = equicorrelation(3, 0.5)
    want = tv.mvn_cdf([1.0, 1.0, 1.0], cov=cov, lower=[-1.0, -1.0, -1.0])
    assert tv.mvn_cdf([1.0, 1.0, 1.0], cov=cov, lower=-1.0) == want
    assert tv.mvn_cdf(1.0, cov=cov, lower=[-1.0, -1.0, -1.0]) == want
    assert tv.mvn_cdf(1.0, lower=-1.0) == pytest.approx(tv.norm_cdf(1.0) - tv.norm_cdf(-1.0))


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
    # Elementwise loops over long arrays (10^7 quantiles, 10^6 bivariate t rectangles with
    # a fractional df: each about half a minute or more).
    "t quantiles": lambda cov: tv.t_ppf(np.linspace(0.01, 0.99, 10**7), 3.5),
    "bivariate t rectangles": lambda cov: tv.bvt_cdf(
        np.linspace(-2.0, 2.0, 2 * 10**6).reshape(-1, 2), 0.3, 3.5),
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


def test_complement_is_one_minus_the_rectangle_and_not_the_joint_survival():
    # Where the rectangle factors into univariate intervals the complement is exact in the
    # far tail, where 1 - P is 0.
    assert tv.mvn_cdf(10.0, complement=True) == tv.norm_sf(10.0) == pytest.approx(7.62e-24,
                                                                                 rel=1e-3)
    independent = tv.mvn_cdf([9.0, 9.5], cov=[1.0, 1.0], complement=True)
    assert independent == pytest.approx(tv.norm_sf(9.0) + tv.norm_sf(9.5), rel=1e-12)
    # Otherwise 1 - P with the error of P, per rectangle of a batch, normal and t.
    upper = np.array([[0.0, 0.0, 0.0], [1.0, 0.5, 2.0]])
    got = tv.mvn_cdf(upper, cov=COV3, complement=True, abs_tol=1e-9, return_error=True)
    p = tv.mvn_cdf(upper, cov=COV3, abs_tol=1e-9, return_error=True)
    np.testing.assert_allclose(got.value, 1 - p.value, rtol=0, atol=3e-9)
    assert got.value[0] == pytest.approx(0.75, abs=1e-8)
    t = tv.mvt_cdf([1.0, 2.0], 3.0, lower=-1.0, complement=True)
    assert t == pytest.approx(1 - tv.mvt_cdf([1.0, 2.0], 3.0, lower=-1.0), abs=1e-12)
    # The joint survival P(X > x) is another probability: 1/4 for the orthant at 0 here.
    assert tv.mvn_sf([0.0, 0.0, 0.0], cov=COV3) == pytest.approx(0.25, abs=1e-6)


@pytest.mark.parametrize("call", [
    # The single-rectangle fast path against the batch path: the same numbers and words.
    lambda batch: tv.mvn_cdf(np.array([[0.5, 1.0]] * batch).squeeze(), cov=[[1.0, 0.5], [0.5, 1.0]],
                             return_error=True),
    lambda batch: tv.mvn_cdf(np.array([[0.5, 1.0, 0.2]] * batch).squeeze(), [0.1, 0.0, -0.2],
                             COV3, lower=[-1.0, -2.0, -np.inf], return_error=True),
    lambda batch: tv.mvt_cdf(np.array([[0.5, 1.0, 0.2]] * batch).squeeze(), 4.5, cov=COV3,
                             return_error=True, complement=True),
    lambda batch: tv.bvt_cdf(np.array([[0.5, -1.0]] * batch).squeeze(), 0.3, 3.0,
                             return_error=True),
])
def test_one_rectangle_gives_what_a_batch_gives(call):
    one, many = call(1), call(2)
    assert type(one.value) is float and type(one.status) is str
    assert (one.value, one.error, one.status, one.evaluations, one.method) == (
        many.value[1], many.error[1], many.status[1], many.evaluations[1], many.method[1])


def test_every_public_function_declares_what_it_returns():
    functions = [getattr(tv, name) for name in tv.__all__ if inspect.isfunction(getattr(tv, name))]
    assert len(functions) > 30
    assert [f.__name__ for f in functions if "return" not in f.__annotations__] == []
