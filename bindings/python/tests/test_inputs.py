"""Bad input gives a ValueError that names the argument, before any library call; missing
values propagate through the elementwise functions; the edges of (0, 1) give infinities."""

import math
import threading
import warnings
from pathlib import Path

import numpy as np
import pytest

import tavolimbra as tv

INF = math.inf
CORR2 = np.array([[1.0, 0.5], [0.5, 1.0]])

BAD_CALLS = [
    # (call, expected message fragment)
    (lambda: tv.normal_rect([0.0, 0.0], [1.0], CORR2), "same length"),
    (lambda: tv.normal_rect([], []), "dimension"),
    (lambda: tv.normal_rect([0.0] * 21, [1.0] * 21), "dimension"),
    (lambda: tv.normal_rect([[0.0, 0.0]], [[1.0, 1.0]]), "lower must be a vector"),
    (lambda: tv.normal_rect(["a", 0.0], [1.0, 1.0]), "lower must be a vector of real"),
    (lambda: tv.normal_rect([np.nan, 0.0], [1.0, 1.0], CORR2), "lower contains NaN"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, np.nan], CORR2), "upper contains NaN"),
    (lambda: tv.normal_rect([0.0, 2.0], [1.0, 1.0], CORR2), r"lower\[1\] = 2.0 > upper"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], np.eye(3)), "corr must be a 2 x 2"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], [[1.0, 0.5], [0.4, 1.0]]), "symmetric"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], [[2.0, 0.5], [0.5, 1.0]]),
     "unit diagonal"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], [[1.0, 1.5], [1.5, 1.0]]),
     "between -1 and 1"),
    (lambda: tv.normal_rect([0.0] * 3, [1.0] * 3,
                            [[1, 0.9, -0.9], [0.9, 1, 0.9], [-0.9, 0.9, 1]]),
     "corr must be positive semi-definite"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], [[1.0, np.nan], [np.nan, 1.0]]),
     "corr contains NaN"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], CORR2, sigma=CORR2), "not both"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], sigma=[[0.0, 0.0], [0.0, 1.0]]),
     "positive diagonal"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], sigma=[[1.0, 3.0], [3.0, 4.0]]),
     "sigma must be positive semi-definite"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], sigma=CORR2, mean=[0.0, 0.0, 0.0]),
     "mean must have length 1 or 2"),
    (lambda: tv.normal_rect([0.0, 0.0], [1.0, 1.0], sigma=CORR2, mean=[0.0, np.nan]),
     "mean must be finite"),
    (lambda: tv.normal_rect([0.0], [1.0], maxcalls=0), "maxcalls must be a whole number"),
    (lambda: tv.normal_rect([0.0], [1.0], maxcalls=10.5), "maxcalls must be a whole number"),
    (lambda: tv.normal_rect([0.0], [1.0], maxcalls=2**31), "maxcalls must be a whole number"),
    (lambda: tv.normal_rect([0.0], [1.0], abstol=-1e-3), "abstol must be at least 0"),
    (lambda: tv.normal_rect([0.0], [1.0], reltol=np.nan), "reltol must be finite"),
    (lambda: tv.t_rect([0.0], [1.0], 0), "nu must be a whole number"),
    (lambda: tv.t_rect([0.0], [1.0], 2.5), "nu must be a whole number"),
    (lambda: tv.t_rect([0.0], [1.0], np.nan), "nu must be a whole number"),
    (lambda: tv.t_rect([0.0], [1.0], -INF), "nu must be a whole number"),
    (lambda: tv.normal_quantile([0.5, 1.5]), "p must lie between 0 and 1"),
    (lambda: tv.t_quantile(-0.1, 3), "p must lie between 0 and 1"),
    (lambda: tv.t_cdf(1.0, [3, 0.5]), "nu must be whole numbers"),
    (lambda: tv.normal_cdf("x"), "x must be real numbers"),
    (lambda: tv.bivariate_normal([0.0, 0.0, 0.0], [1.0, 1.0, 1.0], 0.5), "last axis of length 2"),
    (lambda: tv.bivariate_normal([0.0, 0.0], [1.0, 1.0], 1.5), "rho must lie between"),
    (lambda: tv.bivariate_normal([[0.0, 0.0]] * 3, [[1.0, 1.0]] * 2, 0.5), "broadcast"),
    (lambda: tv.bivariate_t([0.0, 2.0], [1.0, 1.0], 0.5, 3), "lower must not exceed upper"),
    (lambda: tv.bivariate_t([0.0, 0.0], [1.0, 1.0], 0.5, 0), "nu must be whole numbers"),
]


@pytest.mark.parametrize("call, message", BAD_CALLS)
def test_bad_input_is_a_value_error_naming_the_argument(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_a_budget_below_one_rule_application_is_a_value_error():
    corr = np.full((3, 3), 0.5)
    np.fill_diagonal(corr, 1.0)
    with pytest.raises(ValueError, match="maxcalls = 1 is below one application"):
        tv.normal_rect([-1.0] * 3, [1.0] * 3, corr, maxcalls=1)


def test_a_spent_budget_warns_and_still_returns_the_estimate():
    corr = np.full((6, 6), 0.3)
    np.fill_diagonal(corr, 1.0)
    lower, upper = [-1.0] * 6, [1.0, 2.0, 0.5, 1.5, 1.0, 3.0]
    with pytest.warns(tv.AccuracyWarning, match="ran out"):
        rough = tv.t_rect(lower, upper, 4, corr, maxcalls=200, abstol=1e-12)
    assert rough.status == 1
    fine = tv.t_rect(lower, upper, 4, corr, abstol=1e-5, maxcalls=200000)
    assert fine.status == 0
    assert abs(rough.value - fine.value) <= max(10 * rough.error, 1e-3)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        tv.normal_rect(lower, upper, corr)  # meets the default tolerance without a warning


def test_missing_values_propagate_and_the_ends_of_the_unit_interval_are_infinite():
    assert np.isnan(tv.normal_cdf([0.0, np.nan])).tolist() == [False, True]
    assert np.isnan(tv.t_cdf(np.nan, 3))
    assert np.isnan(tv.t_cdf(1.0, np.nan))
    assert tv.normal_quantile([0.0, 1.0]).tolist() == [-INF, INF]
    assert np.isnan(tv.normal_quantile(np.nan))
    assert tv.t_quantile([0.0, 1.0], [1, 7]).tolist() == [-INF, INF]
    assert np.isnan(tv.t_quantile([0.5, np.nan], [np.nan, 3])).all()
    assert tv.t_cdf([-INF, INF], [5, 5]).tolist() == [0.0, 1.0]
    row = tv.bivariate_normal([[np.nan, 0.0], [0.0, 0.0]], [[1.0, 1.0], [1.0, 1.0]],
                              [0.5, np.nan])
    assert np.isnan(row).all()
    assert tv.bivariate_t([INF, 0.0], [INF, 1.0], 0.2, 4) == 0.0


def test_a_variable_free_on_both_sides_leaves_the_other_ones_probability():
    # The library's two-variable routines take finite limits on each variable; the host
    # reduces such rows to one variable.
    assert tv.bivariate_normal([-INF, -1.0], [INF, 2.0], 0.7) == pytest.approx(
        tv.normal_cdf(2.0) - tv.normal_cdf(-1.0), abs=1e-16)
    assert tv.bivariate_t([0.5, -INF], [INF, INF], -0.4, 3) == pytest.approx(
        1 - tv.t_cdf(0.5, 3), abs=1e-16)
    assert tv.bivariate_t([-INF, -INF], [INF, INF], 0.1, 3) == 1.0


def test_concurrent_rectangles_match_serial_results():
    corr = np.full((5, 5), 0.4)
    np.fill_diagonal(corr, 1.0)
    problems = [([-1.0 - 0.1 * i] * 5, [1.0 + 0.2 * i] * 5) for i in range(8)]
    serial = [tv.t_rect(lo, hi, 3 + i, corr, abstol=1e-5)
              for i, (lo, hi) in enumerate(problems)]
    results = [None] * len(problems)

    def work(i):
        lo, hi = problems[i]
        results[i] = tv.t_rect(lo, hi, 3 + i, corr, abstol=1e-5)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(problems))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == serial


def run_python(code, env, cwd):
    import subprocess
    import sys
    done = subprocess.run([sys.executable, "-B", "-c", code], env=env, cwd=cwd,
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_a_wrong_library_path_is_reported(tmp_path):
    import sys
    code = ("import tavolimbra as tv\n"
            "try:\n    tv.normal_cdf(0.0)\nexcept OSError as e:\n    print(e)\n")
    env = {"TAVOLIMBRA_LIBRARY": str(tmp_path / "missing.so"), "PYTHONPATH": ":".join(sys.path)}
    out = run_python(code, env, tmp_path)
    assert "TAVOLIMBRA_LIBRARY" in out and "missing.so" in out


def test_without_the_variable_the_repository_build_is_used(tmp_path):
    # A repository layout: <repo>/bindings/python/tavolimbra and <repo>/build/libtavolimbra.so.
    import os
    import shutil
    package = Path(tv.__file__).parent
    shutil.copytree(package, tmp_path / "bindings" / "python" / "tavolimbra",
                    ignore=shutil.ignore_patterns("__pycache__"))
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "libtavolimbra.so").symlink_to(tv.library_path())
    env = {k: v for k, v in os.environ.items() if k != "TAVOLIMBRA_LIBRARY"}
    env["PYTHONPATH"] = str(tmp_path / "bindings" / "python")
    out = run_python("import tavolimbra as tv; print(tv.library_path()); "
                     "print(tv.normal_cdf(0.0))", env, tmp_path).split()
    assert out == [str(tmp_path / "build" / "libtavolimbra.so"), "0.5"]
