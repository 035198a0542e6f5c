"""The univariate normal and Student t distributions, elementwise over broadcast NumPy
arrays, in SciPy's location-scale convention: f(x; loc, scale) = f((x - loc) / scale) / scale,
ppf(p; loc, scale) = loc + scale * ppf(p). Each function is one loop in C++ over the arrays'
buffers, without the GIL on large arrays (Python threads run in parallel) and stopping on
Ctrl-C, calling the core's functions, which keep full relative accuracy in both tails. NaN
in gives NaN out, and so do ``scale <= 0``, ``df <= 0`` and p outside [0, 1]. Arguments that
are not real numbers (complex, strings, None) raise TypeError; shapes that do not broadcast
ValueError, naming the arguments.
"""

from __future__ import annotations

from typing import Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _core

FloatOrArray = Union[float, NDArray[np.float64]]

_X_DOC = """

    Parameters
    ----------
    x : array_like
    {df}loc : array_like, optional
        Location (default 0).
    scale : array_like, optional
        Scale, > 0 (default 1; other values give NaN).

    Returns
    -------
    float or ndarray
        In the broadcast shape of the arguments (a float when all are scalars).
    """

_P_DOC = _X_DOC.replace("x : array_like", "p : array_like\n        Probabilities in [0, 1].")
_DF = """df : array_like
        Degrees of freedom, real and > 0; ``inf`` gives the normal.
    """


def _documented(summary: str, doc: str, df: bool):
    def attach(f):
        f.__doc__ = summary + doc.format(df=_DF if df else "")
        return f
    return attach


@_documented("The normal density, elementwise.", _X_DOC, False)
def norm_pdf(x: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.norm_pdf(x, loc, scale)


@_documented("log of the normal density, elementwise (finite where the density underflows).",
             _X_DOC, False)
def norm_logpdf(x: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.norm_logpdf(x, loc, scale)


@_documented("The normal distribution function, elementwise.", _X_DOC, False)
def norm_cdf(x: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.norm_cdf(x, loc, scale)


@_documented("log of the normal distribution function, elementwise; finite where it "
             "underflows.", _X_DOC, False)
def norm_logcdf(x: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.norm_logcdf(x, loc, scale)


@_documented("The normal survival function 1 - F(x), elementwise, without cancellation.",
             _X_DOC, False)
def norm_sf(x: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.norm_sf(x, loc, scale)


@_documented("log of the normal survival function, elementwise; finite where it underflows.",
             _X_DOC, False)
def norm_logsf(x: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.norm_logsf(x, loc, scale)


@_documented("The normal quantile, elementwise: -inf at 0, inf at 1.", _P_DOC, False)
def norm_ppf(p: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.norm_ppf(p, loc, scale)


@_documented("The normal inverse survival function (the x with sf(x) = p), elementwise, "
             "with full relative accuracy for small p.", _P_DOC, False)
def norm_isf(p: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.norm_isf(p, loc, scale)


@_documented("The Student t density with df degrees of freedom, elementwise.", _X_DOC, True)
def t_pdf(x: ArrayLike, df: ArrayLike, loc: ArrayLike = 0.0,
          scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.t_pdf(x, df, loc, scale)


@_documented("log of the Student t density, elementwise (finite where the density "
             "underflows).", _X_DOC, True)
def t_logpdf(x: ArrayLike, df: ArrayLike, loc: ArrayLike = 0.0,
             scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.t_logpdf(x, df, loc, scale)


@_documented("The Student t distribution function, elementwise.", _X_DOC, True)
def t_cdf(x: ArrayLike, df: ArrayLike, loc: ArrayLike = 0.0,
          scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.t_cdf(x, df, loc, scale)


@_documented("log of the Student t distribution function, elementwise.", _X_DOC, True)
def t_logcdf(x: ArrayLike, df: ArrayLike, loc: ArrayLike = 0.0,
             scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.t_logcdf(x, df, loc, scale)


@_documented("The Student t survival function 1 - F(x), elementwise, without cancellation.",
             _X_DOC, True)
def t_sf(x: ArrayLike, df: ArrayLike, loc: ArrayLike = 0.0,
         scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.t_sf(x, df, loc, scale)


@_documented("log of the Student t survival function, elementwise.", _X_DOC, True)
def t_logsf(x: ArrayLike, df: ArrayLike, loc: ArrayLike = 0.0,
            scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.t_logsf(x, df, loc, scale)


@_documented("The Student t quantile, elementwise: -inf at 0, inf at 1, with full relative "
             "accuracy in both tails.", _P_DOC, True)
def t_ppf(p: ArrayLike, df: ArrayLike, loc: ArrayLike = 0.0,
          scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.t_ppf(p, df, loc, scale)


@_documented("The Student t inverse survival function (the x with sf(x) = p), elementwise.",
             _P_DOC, True)
def t_isf(p: ArrayLike, df: ArrayLike, loc: ArrayLike = 0.0,
          scale: ArrayLike = 1.0) -> FloatOrArray:
    return _core.t_isf(p, df, loc, scale)
