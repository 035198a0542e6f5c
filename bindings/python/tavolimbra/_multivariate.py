"""Rectangle probabilities of the multivariate normal and Student t distributions and of the
standardized bivariate ones, in the shape NumPy users know: limits with a last axis of n
variables, broadcast over leading axes, one probability per rectangle.

This layer only broadcasts and flattens the arguments and shapes the results; every check of
a value (lengths, NaN, the matrix, nu, tolerances, budgets) is the core's, with its message.
"""

from __future__ import annotations

import warnings
from typing import Any, NamedTuple, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _core

FloatOrArray = Union[float, NDArray[np.float64]]

#: The seed of the lattice method's random shifts when ``seed=None``: results are the same
#: on every run unless a seed is given.
DEFAULT_SEED: int = _core.default_options()["seed"]

_STATUS_WORDS = np.array(_core.status_names)
_METHOD_WORDS = np.array(_core.method_names)


class AccuracyWarning(UserWarning):
    """The evaluation budget ran out before the error estimate met the tolerance."""


class CdfResult(NamedTuple):
    """What ``return_error=True`` returns: arrays of the batch shape (scalars for one
    rectangle).

    Attributes
    ----------
    value : float or ndarray
        The probabilities.
    error : float or ndarray
        Their error estimates (absolute).
    status : str or ndarray of str
        ``"converged"`` (error within ``max(abs_tol, rel_tol * value)``) or
        ``"budget_exhausted"`` (``max_evaluations`` spent first; value and error are the best
        estimates).
    evaluations : int or ndarray of int64
        Integrand evaluations spent.
    method : str or ndarray of str
        The method that answered: ``"adaptive"``, ``"lattice"`` or ``"direct"`` (no
        integration: one or two variables, empty or trivial rectangles).
    """

    value: Any
    error: Any
    status: Any
    evaluations: Any
    method: Any

    @property
    def converged(self) -> Union[bool, NDArray[np.bool_]]:
        """True where the tolerance was met."""
        c = np.asarray(self.status) == "converged"
        return bool(c) if c.ndim == 0 else c


class _Problems(NamedTuple):
    batch: Tuple[int, ...]
    lower: NDArray[np.float64]
    upper: NDArray[np.float64]
    cov: NDArray[np.float64]
    mean: NDArray[np.float64]
    nu: NDArray[np.float64]


def _reals(name: str, x: ArrayLike) -> NDArray[np.float64]:
    try:
        return np.asarray(x, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be real numbers") from None


def _limits(name: str, x: ArrayLike) -> NDArray[np.float64]:
    a = _reals(name, x)
    return a.reshape(1) if a.ndim == 0 else a


def _rows(a: NDArray[np.float64], batch: Tuple[int, ...], trailing: Tuple[int, ...]):
    """a (leading axes broadcastable to batch, then `trailing`) as a 2-d array: one row when
    every problem shares it, otherwise one row per problem."""
    k = int(np.prod(trailing, dtype=np.int64))
    if int(np.prod(a.shape[:a.ndim - len(trailing)], dtype=np.int64)) == 1:
        return np.ascontiguousarray(a.reshape(1, k))
    return np.ascontiguousarray(np.broadcast_to(a, batch + trailing).reshape(-1, k))


def _shapes(upper, lower, mean, cov, df) -> _Problems:
    upper = _limits("upper", upper)
    n = upper.shape[-1]
    lower = np.full(n, -np.inf) if lower is None else _limits("lower", lower)
    if cov is None:
        cov = np.zeros((0, 0))  # the core's identity
    else:
        cov = _reals("cov", cov)
        if cov.ndim == 0:
            cov = cov * np.eye(n)
        elif cov.ndim == 1:
            cov = np.diag(cov)  # the variances of independent variables
        if cov.shape[-1] != cov.shape[-2]:
            raise ValueError(f"cov must have the shape (..., n, n), not {cov.shape}")
    if mean is None:
        mean = np.zeros(0)  # the core's zero mean
    else:
        mean = _reals("mean", mean)
        if mean.ndim == 0:
            mean = np.full(n, float(mean))
    nu = np.asarray(np.inf) if df is None else _reals("df", df)
    try:
        batch = np.broadcast_shapes(upper.shape[:-1], lower.shape[:-1], cov.shape[:-2],
                                    mean.shape[:-1], nu.shape)
    except ValueError:
        raise ValueError(
            f"the leading axes of upper {upper.shape}, lower {lower.shape}, mean "
            f"{mean.shape}, cov {cov.shape} and df {nu.shape} cannot be broadcast together"
        ) from None
    return _Problems(batch, _rows(lower, batch, lower.shape[-1:]),
                         _rows(upper, batch, upper.shape[-1:]),
                         _rows(cov, batch, cov.shape[-2:]), _rows(mean, batch, mean.shape[-1:]),
                         _rows(nu, batch, ()))


def _count(batch: Tuple[int, ...]) -> int:
    return int(np.prod(batch, dtype=np.int64))


def _shape_results(out, batch: Tuple[int, ...], return_error: bool, stacklevel: int):
    value, error, status, evaluations, method = (a.reshape(batch) for a in out)
    exhausted = int(np.count_nonzero(status))
    if not return_error:
        if exhausted:
            warnings.warn(
                f"the evaluation budget ran out before the tolerance was met in {exhausted} "
                f"of {status.size} problems; return_error=True shows their errors",
                AccuracyWarning, stacklevel=stacklevel)
        return float(value) if value.ndim == 0 else value
    status = _STATUS_WORDS[status]
    method = _METHOD_WORDS[method]
    if value.ndim == 0:
        return CdfResult(float(value), float(error), str(status), int(evaluations), str(method))
    return CdfResult(value, error, status, evaluations, method)


def _factor_rectangle(upper, lower, mean, cov, loadings, uniquenesses, df, abs_tol, rel_tol,
                      max_evaluations, method, seed, threads, return_error):
    """A factor model cov = L L^T + diag(u): loadings (..., n, k), or (..., n) for one
    factor, and uniquenesses (..., n), with no n x n matrix formed."""
    if cov is not None:
        raise ValueError("give either cov or loadings and uniquenesses, not both")
    upper = _limits("upper", upper)
    n = upper.shape[-1]
    lower = np.full(n, -np.inf) if lower is None else _limits("lower", lower)
    load = _reals("loadings", np.zeros((n, 0)) if loadings is None else loadings)
    if load.ndim == 1:
        load = load.reshape(-1, 1)  # one factor
    if load.ndim < 2 or load.shape[-2] != n:
        raise ValueError(f"loadings must have the shape (..., {n}, k), not {load.shape}")
    uniq = _reals("uniquenesses", np.zeros(0) if uniquenesses is None else uniquenesses)
    if uniq.ndim == 0:
        uniq = np.full(n, float(uniq))
    mean = np.zeros(0) if mean is None else _reals("mean", mean)
    if mean.ndim == 0:
        mean = np.full(n, float(mean))
    nu = np.asarray(np.inf) if df is None else _reals("df", df)
    try:
        batch = np.broadcast_shapes(upper.shape[:-1], lower.shape[:-1], load.shape[:-2],
                                    uniq.shape[:-1], mean.shape[:-1], nu.shape)
    except ValueError:
        raise ValueError(
            f"the leading axes of upper {upper.shape}, lower {lower.shape}, loadings "
            f"{load.shape}, uniquenesses {uniq.shape}, mean {mean.shape} and df {nu.shape} "
            f"cannot be broadcast together") from None
    out = _core.factor_rectangles(
        _count(batch), _rows(lower, batch, lower.shape[-1:]), _rows(upper, batch, upper.shape[-1:]),
        _rows(load, batch, load.shape[-2:]), _rows(uniq, batch, uniq.shape[-1:]),
        _rows(mean, batch, mean.shape[-1:]), _rows(nu, batch, ()), abs_tol, rel_tol,
        max_evaluations, method, DEFAULT_SEED if seed is None else seed, threads)
    return _shape_results(out, batch, return_error, stacklevel=4)


def _rectangle(upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations, method, seed,
               threads, return_error, loadings=None, uniquenesses=None):
    if loadings is not None or uniquenesses is not None:
        return _factor_rectangle(upper, lower, mean, cov, loadings, uniquenesses, df, abs_tol,
                                 rel_tol, max_evaluations, method, seed, threads, return_error)
    p = _shapes(upper, lower, mean, cov, df)
    count = _count(p.batch)
    out = _core.rectangles(count, p.lower, p.upper, p.cov, p.mean, p.nu, abs_tol, rel_tol,
                           max_evaluations, method, DEFAULT_SEED if seed is None else seed,
                           threads)
    return _shape_results(out, p.batch, return_error, stacklevel=4)


_COMMON_PARAMETERS = """
    abs_tol, rel_tol : float, optional
        The aim is an error estimate within ``max(abs_tol, rel_tol * value)`` (defaults
        1e-6 and 0).
    max_evaluations : int, optional
        Budget of integrand evaluations per rectangle (default 1 000 000).
    method : {"auto", "adaptive", "lattice"}, optional
        ``"adaptive"``: deterministic adaptive cubature (n <= 20, integer df); ``"lattice"``:
        randomized lattice rule (any n, real df); ``"auto"`` chooses per problem.
    seed : int, optional
        Seed of the lattice method's random shifts; None is a fixed default, so results are
        the same on every run.
    threads : int, optional
        Threads to use (default 1; 0: one per hardware thread). Several rectangles are
        shared among them, one thread each; a single rectangle uses them itself (lattice).
        The results are the same bits for any number.
    return_error : bool, optional
        Also return the error estimates, statuses, evaluations and methods.

    Returns
    -------
    float or ndarray or CdfResult
        The probabilities, of shape ``batch`` (a float for one rectangle), or with
        ``return_error=True`` a :class:`CdfResult` of such arrays. Without ``return_error``,
        an :class:`AccuracyWarning` says when a budget ran out.

    Raises
    ------
    ValueError
        A bad argument, with the core's message (naming the argument and the index); in a
        batch prefixed with "problem k: ", k counting the rectangles in C order.
    KeyboardInterrupt
        Ctrl-C (or another signal handler that raises) stops a long call within a pass of
        the driver.
"""


def mvn_cdf(upper: ArrayLike, mean: Optional[ArrayLike] = None,
            cov: Optional[ArrayLike] = None, *, lower: Optional[ArrayLike] = None,
            abs_tol: float = 1e-6, rel_tol: float = 0.0, max_evaluations: int = 1_000_000,
            method: str = "auto", seed: Optional[int] = None, threads: int = 1,
            return_error: bool = False, loadings: Optional[ArrayLike] = None,
            uniquenesses: Optional[ArrayLike] = None):
    return _rectangle(upper, lower, mean, cov, None, abs_tol, rel_tol, max_evaluations, method,
                      seed, threads, return_error, loadings, uniquenesses)


mvn_cdf.__doc__ = """P(lower <= X <= upper) for X ~ N(mean, cov), one per rectangle.

    Parameters
    ----------
    upper : array_like, shape (..., n)
        Upper limits; ``inf`` for an open end. A scalar is one variable.
    mean : array_like, shape (..., n), optional
        The mean (default 0); a scalar is the same for every variable.
    cov : array_like, shape (..., n, n), optional
        The covariance matrix, symmetric positive semi-definite (default the identity); a
        scalar is that multiple of the identity, a vector the variances of independent
        variables.
    lower : array_like, shape (..., n), optional
        Lower limits (default ``-inf``). A variable with ``lower >= upper`` makes the
        probability exactly 0.
    loadings : array_like, shape (..., n, k) or (..., n), optional
        A factor model instead of cov: cov = L L^T + diag(uniquenesses), with the loadings L
        (a vector is one factor). No n x n matrix is formed; one and two factors are
        integrated over the factors by ``method="auto"``, in milliseconds at n = 1000.
    uniquenesses : array_like, shape (..., n), optional
        The diagonal of the factor model, >= 0 (a scalar is the same for every variable).
""" + _COMMON_PARAMETERS + """
    Notes
    -----
    The leading axes of upper, lower, mean and cov broadcast to the batch shape. NaN
    anywhere is refused (ValueError); limits of ``+-inf`` are open ends.

    Examples
    --------
    >>> import numpy as np, tavolimbra as tv
    >>> cov = np.full((3, 3), 0.5) + 0.5 * np.eye(3)
    >>> round(tv.mvn_cdf([0, 0, 0], cov=cov), 6)   # 1/4
    0.25
    """


def mvt_cdf(upper: ArrayLike, df: ArrayLike, mean: Optional[ArrayLike] = None,
            cov: Optional[ArrayLike] = None, *, lower: Optional[ArrayLike] = None,
            abs_tol: float = 1e-6, rel_tol: float = 0.0, max_evaluations: int = 1_000_000,
            method: str = "auto", seed: Optional[int] = None, threads: int = 1,
            return_error: bool = False, loadings: Optional[ArrayLike] = None,
            uniquenesses: Optional[ArrayLike] = None):
    return _rectangle(upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations, method,
                      seed, threads, return_error, loadings, uniquenesses)


mvt_cdf.__doc__ = """P(lower <= X <= upper) for X multivariate Student t with df degrees of
    freedom, location mean and scale matrix cov (the covariance is df/(df - 2) cov).

    Parameters
    ----------
    upper : array_like, shape (..., n)
        Upper limits; ``inf`` for an open end.
    df : array_like, shape (...)
        Degrees of freedom, > 0; ``inf`` gives the normal probability. Broadcasts with the
        leading axes of the limits.
    mean, cov, lower, loadings, uniquenesses :
        As for :func:`mvn_cdf` (cov, or the factor model, is the scale matrix).
""" + _COMMON_PARAMETERS


def mvn_sf(x: ArrayLike, mean: Optional[ArrayLike] = None, cov: Optional[ArrayLike] = None,
           *, abs_tol: float = 1e-6, rel_tol: float = 0.0, max_evaluations: int = 1_000_000,
           method: str = "auto", seed: Optional[int] = None, threads: int = 1,
           return_error: bool = False):
    return _rectangle(np.full(np.shape(x)[-1:] or (1,), np.inf), x, mean, cov, None, abs_tol,
                      rel_tol, max_evaluations, method, seed, threads, return_error)


mvn_sf.__doc__ = """The joint survival function P(X1 > x1, ..., Xn > xn) for
    X ~ N(mean, cov): the rectangle from x to ``+inf``, computed directly (for n = 1 it is
    1 - cdf without the cancellation). For n > 1 it is not ``1 - mvn_cdf``, the probability
    of the complement of the lower orthant, which is not offered: it loses all relative
    accuracy where the probability is small.

    Parameters
    ----------
    x : array_like, shape (..., n)
        Lower limits of the upper orthant.
    mean, cov :
        As for :func:`mvn_cdf`.
""" + _COMMON_PARAMETERS


def mvt_sf(x: ArrayLike, df: ArrayLike, mean: Optional[ArrayLike] = None,
           cov: Optional[ArrayLike] = None, *, abs_tol: float = 1e-6, rel_tol: float = 0.0,
           max_evaluations: int = 1_000_000, method: str = "auto", seed: Optional[int] = None,
           threads: int = 1, return_error: bool = False):
    return _rectangle(np.full(np.shape(x)[-1:] or (1,), np.inf), x, mean, cov, df, abs_tol,
                      rel_tol, max_evaluations, method, seed, threads, return_error)


mvt_sf.__doc__ = """The joint survival function P(X1 > x1, ..., Xn > xn) of the
    multivariate t, as :func:`mvn_sf` for :func:`mvt_cdf`'s distribution.
""" + _COMMON_PARAMETERS


def _bivariate(upper, lower, rho, df, return_error):
    upper = _reals("upper", upper)
    lower = np.full(2, -np.inf) if lower is None else _reals("lower", lower)
    rho = _reals("rho", rho)
    nu = np.asarray(np.inf) if df is None else _reals("df", df)
    for name, a in (("upper", upper), ("lower", lower)):
        if a.ndim == 0 or a.shape[-1] != 2:
            raise ValueError(f"{name} must have a last axis of length 2 (one limit for each "
                             f"variable), not the shape {a.shape}")
    try:
        batch = np.broadcast_shapes(upper.shape[:-1], lower.shape[:-1], rho.shape, nu.shape)
    except ValueError:
        raise ValueError(f"the leading axes of upper {upper.shape}, lower {lower.shape}, rho "
                         f"{rho.shape} and df {nu.shape} cannot be broadcast together") from None
    count = _count(batch)
    out = _core.bivariate(count, _rows(lower, batch, (2,)), _rows(upper, batch, (2,)),
                          _rows(rho, batch, ()), _rows(nu, batch, ()))
    return _shape_results(out, batch, return_error, stacklevel=4)


def bvn_cdf(upper: ArrayLike, rho: ArrayLike, *, lower: Optional[ArrayLike] = None,
            return_error: bool = False):
    """P(lower <= (X, Y) <= upper) for standard normal X, Y with correlation rho.

    Parameters
    ----------
    upper : array_like, shape (..., 2)
        Upper limits of X and Y; ``inf`` for an open end.
    rho : array_like, shape (...)
        Correlations in [-1, 1].
    lower : array_like, shape (..., 2), optional
        Lower limits (default ``-inf``); an empty interval gives exactly 0.
    return_error : bool, optional
        Also return the error bounds (the rule's accuracy), statuses, evaluations (0) and
        methods, as a :class:`CdfResult`.

    Returns
    -------
    float or ndarray or CdfResult
        One probability per rectangle of the broadcast leading axes.
    """
    return _bivariate(upper, lower, rho, None, return_error)


def bvt_cdf(upper: ArrayLike, rho: ArrayLike, df: ArrayLike, *,
            lower: Optional[ArrayLike] = None, return_error: bool = False):
    """As :func:`bvn_cdf` for the standard bivariate Student t with df degrees of freedom
    (df > 0; ``inf`` gives the normal). df broadcasts with rho and the limits."""
    return _bivariate(upper, lower, rho, df, return_error)


class LogCdfResult(NamedTuple):
    """What ``mvn_logcdf``/``mvt_logcdf`` return with ``return_error=True``: arrays of the
    batch shape (scalars for one rectangle).

    Attributes
    ----------
    log_value : float or ndarray
        log P.
    log_error : float or ndarray
        Error estimate of log P (to first order the relative error of P).
    status, evaluations, method :
        As in :class:`CdfResult`.
    value : float or ndarray
        P itself, 0 where it is below the smallest normal double.
    underflow : bool or ndarray of bool
        True where P underflowed and only the log is known.
    """

    log_value: Any
    log_error: Any
    status: Any
    evaluations: Any
    method: Any
    value: Any
    underflow: Any


class GradientResult(NamedTuple):
    """What ``mvn_gradient``/``mvt_gradient`` return: the probability with its derivatives,
    arrays with the batch shape in front.

    Attributes
    ----------
    value, error, status, evaluations, method :
        As in :class:`CdfResult` (evaluations include the conditional problems').
    lower, upper, mean : ndarray, shape (..., n)
        dP/dlower_i, dP/dupper_i and dP/dmean_i = -(dP/dlower_i + dP/dupper_i); 0 for an
        infinite limit.
    cov : ndarray, shape (..., n, n)
        dP/dcov_ij with cov_ij and cov_ji as separate entries: each holds half the derivative
        along the symmetric pair, so that ``(cov * dcov).sum()`` is the change of P for a
        symmetric change dcov. The derivative with respect to one correlation rho_ij
        (changing both entries) is ``cov[i, j] + cov[j, i]``.
    lower_error, upper_error, mean_error, cov_error : ndarray
        Their error estimates.
    undefined : bool or ndarray of bool
        True where some derivative does not exist (a singular matrix, a limit at a point
        mass, lower == upper, Student t cov entries for df <= 2); those entries are NaN.
    """

    value: Any
    error: Any
    status: Any
    evaluations: Any
    method: Any
    lower: Any
    upper: Any
    mean: Any
    cov: Any
    lower_error: Any
    upper_error: Any
    mean_error: Any
    cov_error: Any
    undefined: Any


def _log_rectangle(upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations, method,
                   seed, threads, return_error):
    p = _shapes(upper, lower, mean, cov, df)
    out = _core.log_rectangles(_count(p.batch), p.lower, p.upper, p.cov, p.mean, p.nu, abs_tol,
                               rel_tol, max_evaluations, method,
                               DEFAULT_SEED if seed is None else seed, threads)
    log_value, log_error, value, underflow, status, evaluations, used = (
        a.reshape(p.batch) for a in out)
    exhausted = int(np.count_nonzero(status))
    if not return_error:
        if exhausted:
            warnings.warn(
                f"the evaluation budget ran out before the tolerance was met in {exhausted} "
                f"of {status.size} problems; return_error=True shows their errors",
                AccuracyWarning, stacklevel=3)
        return float(log_value) if log_value.ndim == 0 else log_value
    status, used = _STATUS_WORDS[status], _METHOD_WORDS[used]
    if log_value.ndim == 0:
        return LogCdfResult(float(log_value), float(log_error), str(status), int(evaluations),
                            str(used), float(value), bool(underflow))
    return LogCdfResult(log_value, log_error, status, evaluations, used, value, underflow)


_LOG_NOTES = """
    The tolerance is on the log scale: the call stops when the error of log P is within
    ``max(abs_tol, rel_tol)`` (abs_tol bounds the error of log P, rel_tol the relative error
    of P; to first order the same). Normal probabilities use minimax-tilted quasi-random
    sampling, whose relative error stays bounded as P goes to 0 (down to 1e-300 and below,
    where only the log is a double); Student t problems take the log of the probability run
    to that relative tolerance.
"""


def mvn_logcdf(upper: ArrayLike, mean: Optional[ArrayLike] = None,
               cov: Optional[ArrayLike] = None, *, lower: Optional[ArrayLike] = None,
               abs_tol: float = 1e-6, rel_tol: float = 0.0, max_evaluations: int = 1_000_000,
               method: str = "auto", seed: Optional[int] = None, threads: int = 1,
               return_error: bool = False):
    return _log_rectangle(upper, lower, mean, cov, None, abs_tol, rel_tol, max_evaluations,
                          method, seed, threads, return_error)


mvn_logcdf.__doc__ = """log P(lower <= X <= upper) for X ~ N(mean, cov), with an error
    estimate on the log scale, for probabilities far below the smallest double.

    Parameters are those of :func:`mvn_cdf`; ``return_error=True`` returns a
    :class:`LogCdfResult`. An empty rectangle gives ``-inf``.
""" + _LOG_NOTES


def mvt_logcdf(upper: ArrayLike, df: ArrayLike, mean: Optional[ArrayLike] = None,
               cov: Optional[ArrayLike] = None, *, lower: Optional[ArrayLike] = None,
               abs_tol: float = 1e-6, rel_tol: float = 0.0, max_evaluations: int = 1_000_000,
               method: str = "auto", seed: Optional[int] = None, threads: int = 1,
               return_error: bool = False):
    return _log_rectangle(upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations,
                          method, seed, threads, return_error)


mvt_logcdf.__doc__ = """log P(lower <= X <= upper) for the multivariate t of
    :func:`mvt_cdf`, as :func:`mvn_logcdf`.
""" + _LOG_NOTES


def _gradient(upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations, method, seed,
              threads):
    p = _shapes(upper, lower, mean, cov, df)
    out = _core.gradient_rectangles(_count(p.batch), p.lower, p.upper, p.cov, p.mean, p.nu,
                                    abs_tol, rel_tol, max_evaluations, method,
                                    DEFAULT_SEED if seed is None else seed, threads)
    n = p.upper.shape[1]
    value, error, status, evaluations, used = (a.reshape(p.batch) for a in out[:5])
    parts = [a.reshape(p.batch + a.shape[1:]) for a in out[5:13]]
    undefined = out[13].reshape(p.batch)
    status, used = _STATUS_WORDS[status], _METHOD_WORDS[used]
    if value.ndim == 0:
        value, error, evaluations = float(value), float(error), int(evaluations)
        status, used, undefined = str(status), str(used), bool(undefined)
    assert all(a.shape[len(p.batch):] in ((n,), (n, n)) for a in parts)
    return GradientResult(value, error, status, evaluations, used, *parts, undefined)


_GRADIENT_DOC = """

    Parameters are those of :func:`{cdf}` except ``return_error``: the errors are always
    returned.

    Returns
    -------
    GradientResult
        The probability with its derivatives with respect to the limits, the mean and the
        matrix, each with an error estimate; NaN (and ``undefined``) where a derivative does
        not exist.

    Notes
    -----
    dP/dupper_i = f_i(upper_i) P(rest | X_i = upper_i), the marginal density times a
    conditional probability of the other variables (for t: a t with df + 1 degrees of
    freedom), likewise with a minus sign for lower; the matrix derivatives from Plackett's
    identity (bivariate densities at the corners times conditional probabilities).
"""


def mvn_gradient(upper: ArrayLike, mean: Optional[ArrayLike] = None,
                 cov: Optional[ArrayLike] = None, *, lower: Optional[ArrayLike] = None,
                 abs_tol: float = 1e-6, rel_tol: float = 0.0,
                 max_evaluations: int = 1_000_000, method: str = "auto",
                 seed: Optional[int] = None, threads: int = 1) -> GradientResult:
    return _gradient(upper, lower, mean, cov, None, abs_tol, rel_tol, max_evaluations, method,
                     seed, threads)


mvn_gradient.__doc__ = ("P(lower <= X <= upper) for X ~ N(mean, cov) and its gradient." +
                        _GRADIENT_DOC.format(cdf="mvn_cdf"))


def mvt_gradient(upper: ArrayLike, df: ArrayLike, mean: Optional[ArrayLike] = None,
                 cov: Optional[ArrayLike] = None, *, lower: Optional[ArrayLike] = None,
                 abs_tol: float = 1e-6, rel_tol: float = 0.0,
                 max_evaluations: int = 1_000_000, method: str = "auto",
                 seed: Optional[int] = None, threads: int = 1) -> GradientResult:
    return _gradient(upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations, method,
                     seed, threads)


mvt_gradient.__doc__ = ("P(lower <= X <= upper) for the multivariate t of mvt_cdf and its "
                        "gradient (the cov entries need df > 2)." +
                        _GRADIENT_DOC.format(cdf="mvt_cdf"))
