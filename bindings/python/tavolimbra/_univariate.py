"""The univariate normal and Student t distributions, elementwise over broadcast NumPy
arrays. Each function is one loop in C++ over the arrays' buffers, calling the core's
functions, which keep full relative accuracy in both tails; NaN in gives NaN out.
"""

from __future__ import annotations

from typing import Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _core

FloatOrArray = Union[float, NDArray[np.float64]]


def norm_cdf(x: ArrayLike) -> FloatOrArray:
    """The standard normal distribution function Phi(x), elementwise.

    Parameters
    ----------
    x : array_like

    Returns
    -------
    float or ndarray
        Phi(x) in the shape of x (a float for a scalar).
    """
    return _core.norm_cdf(x)


def norm_sf(x: ArrayLike) -> FloatOrArray:
    """The normal survival function 1 - Phi(x) = Phi(-x), elementwise, without cancellation."""
    return _core.norm_sf(x)


def norm_logcdf(x: ArrayLike) -> FloatOrArray:
    """log Phi(x), elementwise; finite where Phi(x) itself underflows."""
    return _core.norm_logcdf(x)


def norm_ppf(p: ArrayLike) -> FloatOrArray:
    """The standard normal quantile, elementwise: -inf at 0, inf at 1.

    Parameters
    ----------
    p : array_like
        Probabilities in [0, 1].
    """
    return _core.norm_ppf(p)


def norm_pdf(x: ArrayLike) -> FloatOrArray:
    """The standard normal density, elementwise."""
    return _core.norm_pdf(x)


def t_cdf(x: ArrayLike, df: ArrayLike) -> FloatOrArray:
    """The Student t distribution function with df degrees of freedom, elementwise over the
    broadcast x and df.

    Parameters
    ----------
    x : array_like
    df : array_like
        Degrees of freedom, real and > 0; ``inf`` gives the normal.

    Returns
    -------
    float or ndarray
        In the broadcast shape of x and df (a float when both are scalars).
    """
    return _core.t_cdf(x, df)


def t_sf(x: ArrayLike, df: ArrayLike) -> FloatOrArray:
    """The Student t survival function 1 - F(x) = F(-x), elementwise, without cancellation."""
    return _core.t_sf(x, df)


def t_logcdf(x: ArrayLike, df: ArrayLike) -> FloatOrArray:
    """log F(x) for the Student t with df degrees of freedom, elementwise."""
    return _core.t_logcdf(x, df)


def t_ppf(p: ArrayLike, df: ArrayLike) -> FloatOrArray:
    """The Student t quantile, elementwise over the broadcast p and df: -inf at 0, inf at 1,
    with full relative accuracy in both tails."""
    return _core.t_ppf(p, df)


def t_pdf(x: ArrayLike, df: ArrayLike) -> FloatOrArray:
    """The Student t density, elementwise over the broadcast x and df."""
    return _core.t_pdf(x, df)
