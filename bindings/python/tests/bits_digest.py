"""Prints a digest of the bits of a spread of results (every kind of call, every method) and
the file of the extension they came from. pip_install_test.sh runs it on the pip-built
package and on the CMake-built extension: both compile the same sources with the same
floating-point flags and must agree to the bit."""

import hashlib

import numpy as np

import tavolimbra as tv

rng = np.random.default_rng(3)
cov = np.full((6, 6), 0.35) + 0.65 * np.eye(6)
upper = rng.uniform(-0.5, 2.0, (40, 6))
lower = upper - rng.uniform(0.5, 3.0, (40, 6))
results = [
    tv.mvn_cdf(upper, cov=cov, lower=lower, method="adaptive", abs_tol=1e-5),
    tv.mvt_cdf(upper, 4.5, cov=cov, lower=lower, abs_tol=1e-4),
    tv.mvn_logcdf(upper[:3] - 4.0, cov=cov, abs_tol=1e-4),
    tv.mvn_gradient(upper[:3], cov=cov).cov,
    tv.norm_cdf(np.linspace(-30.0, 8.0, 100)),
    tv.t_ppf(np.linspace(0.0, 1.0, 101), 3.5),
    tv.bvt_cdf(upper[:, :2], 0.3, 2.5, lower=lower[:, :2]),
]
digest = hashlib.sha256(b"".join(np.ascontiguousarray(r).tobytes() for r in results))
print(digest.hexdigest(), tv.library_path())
