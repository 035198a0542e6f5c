"""The scale-out example runs on a small batch: local worker processes on the loopback
interface, results identical bit for bit to the single-process run."""

import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import EXTENSION, REPOSITORY

EXAMPLE = REPOSITORY / "examples" / "dask_batch.py"


@pytest.mark.slow
@pytest.mark.skipif(not EXAMPLE.is_file(), reason="examples/ is not beside the tests")
def test_dask_batch_matches_the_single_process_bits():
    pytest.importorskip("distributed")
    env = dict(os.environ)
    if EXTENSION is not None:
        # The build tree holds the package's files beside the extension (CMake copies them),
        # so the worker processes import the same build.
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(EXTENSION.parent.parent),
                                                          env.get("PYTHONPATH")]))
    done = subprocess.run([sys.executable, str(EXAMPLE), "--problems", "3000", "--workers", "2",
                           "--chunk", "500"], env=env, capture_output=True, text=True,
                          timeout=240, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "identical bits" in done.stdout


PROBIT = REPOSITORY / "examples" / "probit_fit.py"


@pytest.mark.skipif(not PROBIT.is_file(), reason="examples/ is not beside the tests")
def test_probit_fit_reaches_the_likelihood_maximum(capsys):
    import runpy
    example = runpy.run_path(str(PROBIT))
    rho, best, gradient, difference = example["main"](["--observations", "2000", "--rho", "0.3"])
    # The analytic score agrees with a central difference of the log-likelihood, and the
    # ascent ends at the maximum of a grid of spacing 0.001 around it.
    assert gradient == pytest.approx(difference, rel=1e-5)
    assert abs(rho - best) <= 0.001
    assert abs(rho - 0.3) <= 0.1  # 2000 observations: a standard error of a few hundredths
    assert "fitted rho" in capsys.readouterr().out


TORCH_PROBIT = REPOSITORY / "examples" / "torch_probit_fit.py"


@pytest.mark.skipif(not TORCH_PROBIT.is_file(), reason="examples/ is not beside the tests")
def test_torch_probit_fit_maximises_the_likelihood(capsys):
    pytest.importorskip("torch")
    import runpy
    example = runpy.run_path(str(TORCH_PROBIT))
    fit = example["main"](["--observations", "150", "--steps", "30"])
    # The autograd gradient agrees with central differences of the likelihood; the optimum
    # found is at least as likely as the parameters that simulated the data, and the
    # correlation matrix stays one.
    assert fit["worst"] < 1e-2
    assert fit["history"][-1] < fit["history"][0]
    assert fit["history"][-1] <= fit["at_truth"]
    np.testing.assert_allclose(np.diag(fit["r"]), 1.0, rtol=0, atol=1e-12)
    assert np.linalg.eigvalsh(fit["r"]).min() > 0
    assert "negative mean log-likelihood" in capsys.readouterr().out
