"""Multivariate normal and Student t probabilities over rectangles, bivariate normal and t
probabilities, and the univariate normal and t distributions, from the Tavolimbra library,
compiled into this package (tavolimbra._core).

Rectangle probabilities: mvn_cdf, mvt_cdf, mvn_sf, mvt_sf, mvn_logcdf, mvt_logcdf and the
gradients mvn_gradient, mvt_gradient (limits of shape (..., n), broadcast over leading
axes); bvn_cdf, bvt_cdf. Univariate, elementwise: norm_cdf, norm_sf,
norm_logcdf, norm_ppf, norm_pdf, t_cdf, t_sf, t_logcdf, t_ppf, t_pdf. Bad arguments raise
ValueError with the library's message; long calls stop on Ctrl-C (KeyboardInterrupt).

The first functions of the module stay as thin wrappers: normal_rect, t_rect,
bivariate_normal, bivariate_t, normal_cdf, normal_quantile, t_quantile (t_cdf is shared).
"""

from ._legacy import (Result, bivariate_normal, bivariate_t, library_path, normal_cdf,
                      normal_quantile, normal_rect, t_quantile, t_rect)
from ._multivariate import (DEFAULT_SEED, AccuracyWarning, CdfResult, GradientResult,
                            LogCdfResult, bvn_cdf, bvt_cdf, mvn_cdf, mvn_gradient, mvn_logcdf,
                            mvn_sf, mvt_cdf, mvt_gradient, mvt_logcdf, mvt_sf)
from ._univariate import (norm_cdf, norm_logcdf, norm_pdf, norm_ppf, norm_sf, t_cdf,
                          t_logcdf, t_pdf, t_ppf, t_sf)

__version__ = "1.0.0"

__all__ = [
    "AccuracyWarning",
    "CdfResult",
    "DEFAULT_SEED",
    "GradientResult",
    "LogCdfResult",
    "Result",
    "bivariate_normal",
    "bivariate_t",
    "bvn_cdf",
    "bvt_cdf",
    "library_path",
    "mvn_cdf",
    "mvn_gradient",
    "mvn_logcdf",
    "mvn_sf",
    "mvt_cdf",
    "mvt_gradient",
    "mvt_logcdf",
    "mvt_sf",
    "norm_cdf",
    "norm_logcdf",
    "norm_pdf",
    "norm_ppf",
    "norm_sf",
    "normal_cdf",
    "normal_quantile",
    "normal_rect",
    "t_cdf",
    "t_logcdf",
    "t_pdf",
    "t_ppf",
    "t_quantile",
    "t_rect",
    "t_sf",
]
