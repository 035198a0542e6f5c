"""Multivariate normal and Student t probabilities over rectangles, bivariate normal and t
probabilities, and the univariate normal and t distribution functions and quantiles, from
the Tavolimbra library (libtavolimbra.so, loaded with ctypes on first use).

Set TAVOLIMBRA_LIBRARY to the path of libtavolimbra.so to choose the library; otherwise
the repository's build/ directory and then the system's library path are searched.

The library keeps process-wide state for the rectangle probabilities and the t quantile;
this module serialises those calls with a lock, so they may be used from several threads.
"""

from ._api import (AccuracyWarning, Result, bivariate_normal, bivariate_t, normal_cdf,
                   normal_quantile, normal_rect, t_cdf, t_quantile, t_rect)
from ._native import ENVIRONMENT_VARIABLE, library_path

__all__ = [
    "AccuracyWarning",
    "ENVIRONMENT_VARIABLE",
    "Result",
    "bivariate_normal",
    "bivariate_t",
    "library_path",
    "normal_cdf",
    "normal_quantile",
    "normal_rect",
    "t_cdf",
    "t_quantile",
    "t_rect",
]
