"""The module's first functions, kept for the programs that call them: thin wrappers over
mvn_cdf, mvt_cdf, bvn_cdf, bvt_cdf and the univariate functions, with the old argument names
and a Result(value, error, status) with the integer status (0 converged, 1 budget spent).
The rectangles keep the adaptive rule they were built on, and so their results."""

from __future__ import annotations

import warnings
from dataclasses import dataclass
from typing import Any, Optional

import numpy as np
from numpy.typing import ArrayLike

from . import _core
from ._multivariate import AccuracyWarning, bvn_cdf, bvt_cdf, mvn_cdf, mvt_cdf
from ._univariate import FloatOrArray, norm_cdf, norm_ppf, t_ppf


@dataclass(frozen=True)
class Result:
    """A rectangle probability: its value, the estimated absolute error and the status
    (0 tolerance met, 1 budget spent before the tolerance was met)."""

    value: Any
    error: Any
    status: Any

    def __float__(self):
        return float(self.value)


def _matrix(corr, sigma, upper):
    """The covariance to pass on: sigma, or corr after the core's check that it is a
    correlation matrix (unit diagonal)."""
    if corr is not None and sigma is not None:
        raise ValueError("give either corr or sigma, not both")
    if corr is None:
        return sigma
    c = np.asarray(corr, dtype=np.float64)
    if c.ndim >= 2:
        _core.check_correlations(np.ascontiguousarray(c.reshape(-1, c.shape[-2] * c.shape[-1])),
                                 np.shape(upper)[-1])
    return c


def _legacy_result(r, maxcalls):
    status = (r.status == "budget_exhausted").astype(int) if hasattr(r.status, "shape") else int(
        r.status == "budget_exhausted")
    result = Result(r.value, r.error, status)
    if (status != 0) if isinstance(status, int) else status.any():
        warnings.warn(f"maxcalls = {maxcalls} evaluations ran out before the estimated error "
                      f"met the tolerance", AccuracyWarning, stacklevel=3)
    return result


def normal_rect(lower: ArrayLike, upper: ArrayLike, corr: Optional[ArrayLike] = None, *,
                sigma: Optional[ArrayLike] = None, mean: Optional[ArrayLike] = None,
                maxcalls: int = 100000, abstol: float = 1e-6, reltol: float = 0.0) -> Result:
    """P(lower <= X <= upper) for a multivariate normal X: ``mvn_cdf(upper, mean, corr or
    sigma, lower=lower, abs_tol=abstol, rel_tol=reltol, max_evaluations=maxcalls,
    method="adaptive")`` (1 to 20 variables) as a
    Result(value, error, status); warns with AccuracyWarning when the budget ran out (status
    1). Give corr, a correlation matrix (checked for its unit diagonal), or sigma, a
    covariance matrix."""
    r = mvn_cdf(upper, mean, _matrix(corr, sigma, upper), lower=lower, abs_tol=abstol,
                rel_tol=reltol, max_evaluations=maxcalls, method="adaptive", return_error=True)
    return _legacy_result(r, maxcalls)


def t_rect(lower: ArrayLike, upper: ArrayLike, nu: ArrayLike, corr: Optional[ArrayLike] = None,
           *, sigma: Optional[ArrayLike] = None, mean: Optional[ArrayLike] = None,
           maxcalls: int = 100000, abstol: float = 1e-6, reltol: float = 0.0) -> Result:
    """P(lower <= X <= upper) for a multivariate Student t X with nu degrees of freedom, as
    normal_rect on mvt_cdf (corr or sigma is the scale matrix, mean the location; nu = inf
    is the normal)."""
    r = mvt_cdf(upper, nu, mean, _matrix(corr, sigma, upper), lower=lower, abs_tol=abstol,
                rel_tol=reltol, max_evaluations=maxcalls, method="adaptive", return_error=True)
    return _legacy_result(r, maxcalls)


def bivariate_normal(lower: ArrayLike, upper: ArrayLike, rho: ArrayLike) -> FloatOrArray:
    """``bvn_cdf(upper, rho, lower=lower)``: the probabilities only."""
    return bvn_cdf(upper, rho, lower=lower)


def bivariate_t(lower: ArrayLike, upper: ArrayLike, rho: ArrayLike,
                nu: ArrayLike) -> FloatOrArray:
    """``bvt_cdf(upper, rho, nu, lower=lower)``: the probabilities only."""
    return bvt_cdf(upper, rho, nu, lower=lower)


def normal_cdf(x: ArrayLike) -> FloatOrArray:
    """``norm_cdf(x)``."""
    return norm_cdf(x)


def normal_quantile(p: ArrayLike) -> FloatOrArray:
    """``norm_ppf(p)``."""
    return norm_ppf(p)


def t_quantile(p: ArrayLike, nu: ArrayLike) -> FloatOrArray:
    """``t_ppf(p, nu)``."""
    return t_ppf(p, nu)


def library_path() -> str:
    """The file that holds the compiled library (the extension module tavolimbra._core)."""
    return _core.__file__
