"""tavolimbra.torch: the probabilities as differentiable tensors. Gradients against central
differences of the NumPy functions at tolerances matching the requested accuracy, against
the closed form dPhi2/drho = phi2 through a matrix built from a parameter, broadcasting
(gradients summed back over shared arguments), values equal to the NumPy functions', and
the import of tavolimbra without PyTorch."""

import os
import subprocess
import sys

import numpy as np
import pytest

import tavolimbra as tv
from conftest import EXTENSION, PYTHON_SOURCE

torch = pytest.importorskip("torch")
tvt = pytest.importorskip("tavolimbra.torch")

INF = np.inf
COV = np.array([[2.0, 0.6, -0.3], [0.6, 1.0, 0.4], [-0.3, 0.4, 1.5]])
LOWER = np.array([-1.0, -INF, -0.5])
UPPER = np.array([1.0, 0.75, 2.0])
MEAN = np.array([0.1, -0.2, 0.3])

# (torch function, NumPy function, df or None, options, tolerance): each differentiated
# with respect to all four arguments; the tolerance on the gradient follows the accuracy
# asked of the values (a central difference with step 1e-4 of values within abs_tol / 10
# carries up to abs_tol / 1e-3 of their error).
CASES = [
    ("normal, adaptive", tvt.mvn_cdf, tv.mvn_cdf, None, dict(abs_tol=1e-10), 1e-6),
    ("t, adaptive", tvt.mvt_cdf, tv.mvt_cdf, 5.0, dict(abs_tol=1e-10), 1e-6),
    ("normal log", tvt.mvn_logcdf, tv.mvn_logcdf, None, dict(abs_tol=1e-8), 1e-5),
    ("t log, real df", tvt.mvt_logcdf, tv.mvt_logcdf, 4.5, dict(abs_tol=1e-8), 1e-5),
    ("normal, lattice at a fixed seed", tvt.mvn_cdf, tv.mvn_cdf, None,
     dict(abs_tol=1e-7, method="lattice", seed=5), 1e-4),
]


def call(f, df, upper, lower, mean, cov, **options):
    args = (upper,) if df is None else (upper, df)
    return f(*args, mean, cov, lower=lower, **options)


@pytest.mark.parametrize("name, torch_f, numpy_f, df, options, tolerance", CASES,
                         ids=[c[0] for c in CASES])
def test_gradients_match_central_differences(name, torch_f, numpy_f, df, options, tolerance):
    leaves = [torch.tensor(a, requires_grad=True) for a in (UPPER, LOWER, MEAN, COV)]
    value = call(torch_f, df, *leaves, **options)
    value.backward()
    numpy_value = call(numpy_f, df, UPPER, LOWER, MEAN, COV, **options)
    assert float(value) == pytest.approx(numpy_value, abs=10 * options["abs_tol"])
    h = 1e-4
    fine = dict(options, abs_tol=options["abs_tol"] / 10)
    for k, base in enumerate((UPPER, LOWER, MEAN)):
        for i in range(3):
            if not np.isfinite(base[i]):
                assert leaves[k].grad[i] == 0.0
                continue
            args = [UPPER, LOWER, MEAN, COV]
            step = np.zeros(3)
            step[i] = h
            plus = call(numpy_f, df, *[a + step if j == k else a for j, a in enumerate(args)],
                        **fine)
            minus = call(numpy_f, df, *[a - step if j == k else a for j, a in enumerate(args)],
                         **fine)
            assert float(leaves[k].grad[i]) == pytest.approx((plus - minus) / (2 * h),
                                                             abs=tolerance), (k, i)
    # The matrix: the gradient is symmetric, and its inner product with a symmetric
    # direction is the directional derivative.
    g = leaves[3].grad.numpy()
    np.testing.assert_allclose(g, g.T, rtol=0, atol=1e-15)
    direction = np.array([[0.3, -0.2, 0.1], [-0.2, 0.0, 0.25], [0.1, 0.25, -0.4]])
    plus = call(numpy_f, df, UPPER, LOWER, MEAN, COV + h * direction, **fine)
    minus = call(numpy_f, df, UPPER, LOWER, MEAN, COV - h * direction, **fine)
    assert (g * direction).sum() == pytest.approx((plus - minus) / (2 * h), abs=tolerance)


def test_a_correlation_parameter_gets_the_bivariate_density():
    # dPhi2(h, k; rho)/drho = phi2(h, k; rho), through cov = [[1, rho], [rho, 1]].
    rho = torch.tensor(0.35, dtype=torch.float64, requires_grad=True)
    one = torch.ones((), dtype=torch.float64)
    cov = torch.stack([torch.stack([one, rho]), torch.stack([rho, one])])
    hk = np.array([0.4, -0.7])
    tvt.mvn_cdf(torch.tensor(hk), cov=cov).backward()
    r = 0.35
    q = (hk[0] ** 2 - 2 * r * hk[0] * hk[1] + hk[1] ** 2) / (1 - r * r)
    want = np.exp(-q / 2) / (2 * np.pi * np.sqrt(1 - r * r))
    assert float(rho.grad) == pytest.approx(want, rel=1e-9)


def test_batches_broadcast_and_gradients_sum_over_shared_arguments():
    uppers = np.array([[0.5, 1.0, 0.2], [1.5, -0.3, 0.8], [0.0, 0.0, 0.0], [2.0, 1.0, -1.0]])
    u = torch.tensor(uppers, requires_grad=True)
    c = torch.tensor(COV, requires_grad=True)
    p = tvt.mvn_cdf(u, cov=c, lower=-2.0, abs_tol=1e-9)
    assert p.shape == (4,) and p.dtype == torch.float64
    np.testing.assert_array_equal(p.detach().numpy(),
                                  tv.mvn_cdf(uppers, cov=COV, lower=-2.0, abs_tol=1e-9))
    p.sum().backward()
    total = np.zeros((3, 3))
    for k in range(4):
        g = tv.mvn_gradient(uppers[k], cov=COV, lower=-2.0, abs_tol=1e-9)
        np.testing.assert_allclose(u.grad[k].numpy(), g.upper, rtol=0, atol=1e-12)
        total += g.cov
    np.testing.assert_allclose(c.grad.numpy(), total, rtol=0, atol=1e-12)
    # A batch of df against one rectangle; a 0-d result for one rectangle.
    t = tvt.mvt_cdf(torch.tensor(UPPER), torch.tensor([3.0, 30.0]), cov=COV)
    assert t.shape == (2,) and t[0] < t[1]
    assert tvt.mvn_cdf(torch.tensor(UPPER), cov=COV).shape == ()


def test_refusals():
    with pytest.raises(ValueError, match="derivative with respect to df"):
        tvt.mvt_cdf(UPPER, torch.tensor(4.0, requires_grad=True), cov=COV)
    with pytest.raises(ValueError, match=r"mvn_cdf: upper\[1\] is NaN"):
        tvt.mvn_cdf(torch.tensor([0.0, float("nan")], requires_grad=True))
    with pytest.raises(ValueError, match="cannot be broadcast"):
        tvt.mvn_cdf(torch.zeros(3, 2), mean=torch.zeros(2, 2))


def test_importing_tavolimbra_does_not_import_torch():
    env = dict(os.environ)
    path = [str(EXTENSION.parent.parent)] if EXTENSION is not None else []
    env["PYTHONPATH"] = os.pathsep.join(path + [env.get("PYTHONPATH", "")])
    code = "import sys, tavolimbra; assert 'torch' not in sys.modules; print('ok')"
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True, cwd=str(PYTHON_SOURCE.parent), timeout=60, check=False)
    assert done.returncode == 0 and done.stdout.strip() == "ok", done.stderr


def test_log_gradient_where_the_probability_underflows():
    # log P is below -300 at -25 and below -700 at -35, where P underflows: with only the limits requiring grad the
    # derivatives come from the library's d log P, finite and matching central differences of
    # log P.
    cov = np.full((3, 3), 0.5) + 0.5 * np.eye(3)
    for b, below in ((-25.0, -300.0), (-35.0, -700.0)):
        u = torch.full((3,), b, dtype=torch.float64, requires_grad=True)
        value = tvt.mvn_logcdf(u, cov=cov, rel_tol=1e-7)
        value.backward()
        h = 1e-3
        step = np.array([h, 0.0, 0.0])
        fd = (tv.mvn_logcdf(np.full(3, b) + step, cov=cov, rel_tol=1e-9) -
              tv.mvn_logcdf(np.full(3, b) - step, cov=cov, rel_tol=1e-9)) / (2 * h)
        assert -np.inf < float(value) < below
        assert float(u.grad[0]) == pytest.approx(fd, rel=1e-3)
        np.testing.assert_allclose(u.grad.numpy(), float(u.grad[0]), rtol=1e-3)
