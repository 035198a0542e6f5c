"""Multivariate normal and Student t probabilities over rectangles, bivariate normal and t
probabilities, and the univariate normal and t distributions, from the Tavolimbra library,
compiled into this package (tavolimbra._core).

Rectangle probabilities: mvn_cdf, mvt_cdf, mvn_sf, mvt_sf, mvn_logcdf, mvt_logcdf and the
gradients mvn_gradient, mvt_gradient (limits of shape (..., n), broadcast over leading
axes); bvn_cdf, bvt_cdf. Densities: mvn_pdf, mvn_logpdf, mvt_pdf, mvt_logpdf. Univariate,
elementwise, with loc and scale: norm_pdf, norm_logpdf, norm_cdf, norm_logcdf, norm_sf,
norm_logsf, norm_ppf, norm_isf and the same for t (t_pdf, ..., t_isf, with df). Arguments of
the wrong type raise TypeError, bad values ValueError, both naming the argument; long calls
stop on Ctrl-C (KeyboardInterrupt). tavolimbra.torch (imported on its own; needs PyTorch)
makes the rectangle probabilities differentiable tensors.

The first functions of the module stay as thin wrappers: normal_rect, t_rect,
bivariate_normal, bivariate_t, normal_cdf, normal_quantile, t_quantile (t_cdf is shared).
"""

from ._legacy import (Result, bivariate_normal, bivariate_t, library_path, normal_cdf,
                      normal_quantile, normal_rect, t_quantile, t_rect)
from ._arguments import DEFAULT_SEED, MAX_THREADS
from ._multivariate import (AccuracyWarning, CdfResult, GradientResult, LogCdfResult, bvn_cdf,
                            bvt_cdf, mvn_cdf, mvn_gradient, mvn_logcdf, mvn_logpdf, mvn_pdf,
                            mvn_sf, mvt_cdf, mvt_gradient, mvt_logcdf, mvt_logpdf, mvt_pdf,
                            mvt_sf)
from ._univariate import (norm_cdf, norm_isf, norm_logcdf, norm_logpdf, norm_logsf, norm_pdf,
                          norm_ppf, norm_sf, t_cdf, t_isf, t_logcdf, t_logpdf, t_logsf, t_pdf,
                          t_ppf, t_sf)

__version__ = "1.0.0"

__all__ = [
    "AccuracyWarning",
    "bivariate_normal",
    "bivariate_t",
    "bvn_cdf",
    "bvt_cdf",
    "CdfResult",
    "DEFAULT_SEED",
    "GradientResult",
    "library_path",
    "LogCdfResult",
    "MAX_THREADS",
    "mvn_cdf",
    "mvn_gradient",
    "mvn_logcdf",
    "mvn_logpdf",
    "mvn_pdf",
    "mvn_sf",
    "mvt_cdf",
    "mvt_gradient",
    "mvt_logcdf",
    "mvt_logpdf",
    "mvt_pdf",
    "mvt_sf",
    "norm_cdf",
    "norm_isf",
    "norm_logcdf",
    "norm_logpdf",
    "norm_logsf",
    "norm_pdf",
    "norm_ppf",
    "norm_sf",
    "normal_cdf",
    "normal_quantile",
    "normal_rect",
    "Result",
    "t_cdf",
    "t_isf",
    "t_logcdf",
    "t_logpdf",
    "t_logsf",
    "t_pdf",
    "t_ppf",
    "t_quantile",
    "t_rect",
    "t_sf",
]
