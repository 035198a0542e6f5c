"""Rectangle probabilities of the multivariate normal and Student t distributions and of the
standardized bivariate ones, in the shape NumPy users know: limits with a last axis of n
variables, broadcast over leading axes, one probability per rectangle.

This layer converts the arguments' types, broadcasts and flattens them and shapes the
results; every check of a value (NaN, the matrix, df, tolerances, budgets) is the core's, with
its message in the caller's words (tavolimbra._arguments).
"""

from __future__ import annotations

import math
import warnings
from typing import Any, NamedTuple, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike, NDArray

from . import _core
from ._arguments import (ABS_TOL, DEFAULT_SEED, MAX_EVALUATIONS, MAX_THREADS, REL_TOL,
                         cached_options, call_core, flag, options, real_array)

FloatOrArray = Union[float, NDArray[np.float64]]
#: A seed: None (the library's fixed default), an integer in [0, 2**64) or a Generator.
Seed = Union[None, int, np.random.Generator]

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


#: What the probability functions return: a float for one rectangle, an array for a batch,
#: a CdfResult with ``return_error=True``.
CdfOutput = Union[float, NDArray[np.float64], CdfResult]


class _Problems(NamedTuple):
    batch: Tuple[int, ...]
    lower: NDArray[np.float64]
    upper: NDArray[np.float64]
    cov: NDArray[np.float64]
    mean: NDArray[np.float64]
    nu: NDArray[np.float64]


_NO_MEAN = np.zeros((1, 0))  # the core's zero mean, shared by every problem
_NO_COV = np.zeros((1, 0))  # the core's identity
_NORMAL = np.full((1, 1), np.inf)  # nu of the normal


def _rows(a: NDArray[np.float64], batch: Tuple[int, ...], trailing: Tuple[int, ...]):
    """a (leading axes broadcastable to batch, then `trailing`) as a 2-d array: one row when
    every problem shares it, otherwise one row per problem."""
    k = math.prod(trailing)
    if a.ndim == len(trailing) or math.prod(a.shape[:a.ndim - len(trailing)]) == 1:
        return np.ascontiguousarray(a.reshape(1, k))
    return np.ascontiguousarray(np.broadcast_to(a, batch + trailing).reshape(-1, k))


def _batch_shape(function: str, shapes) -> Tuple[int, ...]:
    """The broadcast of the leading shapes [(name, shape)] of the arguments the caller gave;
    the message names those arguments only."""
    leading = [s for _, s in shapes]
    if all(s == () for s in leading):
        return ()
    try:
        return np.broadcast_shapes(*leading)
    except ValueError:
        listed = ", ".join(f"{name} {shape}" for name, shape in shapes[:-1])
        listed += f" and {shapes[-1][0]} {shapes[-1][1]}"
        raise ValueError(f"{function}: the leading axes (all but the variables' axis) of "
                         f"{listed} cannot be broadcast together") from None


def _shapes(function: str, upper, lower, mean, cov, df, upper_name: Optional[str] = "upper",
            lower_name: Optional[str] = "lower") -> _Problems:
    """Broadcasts the arguments to one problem per rectangle. upper_name/lower_name None: that
    limit is not the caller's (the survival functions' upper limit of +inf)."""
    limits = []  # (name, array) of the limits the caller gave
    upper = real_array(function, upper_name or "upper", upper)
    if upper_name is not None:
        limits.append((upper_name, upper))
    if lower is not None:
        lower = real_array(function, lower_name or "lower", lower)
        if lower_name is not None:
            limits.append((lower_name, lower))
    # The variables: the last axis of the limits the caller gave; a scalar limit (0-d)
    # applies to every variable, and scalars alone are one variable.
    ends = {a.shape[-1] for _, a in limits if a.ndim > 0}
    if len(ends) > 1:
        listed = " and ".join(f"{name} ({a.shape[-1]})" for name, a in limits if a.ndim > 0)
        raise ValueError(f"{function}: the last axes of {listed} differ: each holds one limit "
                         f"per variable")
    n = ends.pop() if ends else 1
    if n == 0:
        name = next(name for name, a in limits if a.ndim > 0 and a.shape[-1] == 0)
        raise ValueError(f"{function}: {name} has no variables (its last axis has length 0)")
    shapes = [(name, a.shape[:-1] if a.ndim else ()) for name, a in limits]
    upper = upper.reshape(1) if upper.ndim == 0 else upper
    lower = np.full(n, -np.inf) if lower is None else (lower.reshape(1) if lower.ndim == 0
                                                       else lower)
    if upper.shape[-1] != n:
        upper = np.full(n, upper[0])
    if lower.shape[-1] != n:
        lower = np.full(n, lower[0])

    if mean is None:
        mean_rows = _NO_MEAN
    else:
        mean = real_array(function, "mean", mean)
        if mean.ndim == 0:
            mean = np.full(n, float(mean))
        elif mean.shape[-1] != n:
            raise ValueError(f"{function}: mean has {mean.shape[-1]} entries on its last axis, "
                             f"for {n} variables")
        shapes.append(("mean", mean.shape[:-1]))
    if cov is None:
        cov_rows = _NO_COV
    else:
        cov = real_array(function, "cov", cov)
        if cov.ndim == 0:
            cov = float(cov) * np.eye(n)
        elif cov.ndim == 1:
            if cov.shape[0] != n:
                raise ValueError(f"{function}: cov as a vector holds the {n} variances, not "
                                 f"{cov.shape[0]} entries")
            cov = np.diag(cov)  # the variances of independent variables
        elif cov.shape[-1] != cov.shape[-2]:
            raise ValueError(f"{function}: cov must have the shape (..., n, n), not {cov.shape}")
        elif cov.shape[-1] != n:
            raise ValueError(f"{function}: cov is {cov.shape[-1]} x {cov.shape[-1]}, for {n} "
                             f"variables")
        shapes.append(("cov", cov.shape[:-2]))
    if df is None:
        nu_rows = _NORMAL
    else:
        nu = real_array(function, "df", df)
        shapes.append(("df", nu.shape))
    batch = _batch_shape(function, shapes)
    if mean is not None:
        mean_rows = _rows(mean, batch, (n,))
    if cov is not None:
        cov_rows = _rows(cov, batch, (n, n))
    if df is not None:
        nu_rows = _rows(nu, batch, ())
    return _Problems(batch, _rows(lower, batch, (n,)), _rows(upper, batch, (n,)), cov_rows,
                     mean_rows, nu_rows)


def _shape_results(function, out, batch: Tuple[int, ...], return_error: bool, stacklevel: int):
    value, error, status, evaluations, method = out
    if not return_error:
        if status.any():
            exhausted = int(np.count_nonzero(status))
            warnings.warn(
                f"{function}: the evaluation budget ran out before the tolerance was met in "
                f"{exhausted} of {status.size} problems; return_error=True shows their errors",
                AccuracyWarning, stacklevel=stacklevel)
        return float(value[0]) if batch == () else value.reshape(batch)
    if batch == ():
        return CdfResult(float(value[0]), float(error[0]), _core.status_names[status[0]],
                         int(evaluations[0]), _core.method_names[method[0]])
    return CdfResult(value.reshape(batch), error.reshape(batch),
                     _STATUS_WORDS[status].reshape(batch), evaluations.reshape(batch),
                     _METHOD_WORDS[method].reshape(batch))


_NAMES = {"nu": "df"}
_SF_NAMES = {"nu": "df", "lower": "x"}


_LOWER_ROWS: dict = {}  # (1, n) rows of -inf, one per n seen


def _one_rectangle(function, upper, lower, mean, cov, df):
    """The rows of one rectangle when the arguments are the plain single-rectangle case
    (1-d limits, a 1-d mean, an n x n cov, a scalar df, each optional but upper), else None
    (the general broadcasting path then handles them, and their errors)."""
    upper = real_array(function, "upper", upper)
    if upper.ndim != 1 or upper.size == 0:
        return None
    n = upper.size
    if lower is None:
        lower = _LOWER_ROWS.get(n)
        if lower is None:
            lower = _LOWER_ROWS.setdefault(n, np.full((1, n), -np.inf))
    else:
        lower = real_array(function, "lower", lower)
        if lower.shape != (n,):
            return None
        lower = lower.reshape(1, n)
    if mean is None:
        mean = _NO_MEAN
    else:
        mean = real_array(function, "mean", mean)
        if mean.shape != (n,):
            return None
        mean = mean.reshape(1, n)
    if cov is None:
        cov = _NO_COV
    else:
        cov = real_array(function, "cov", cov)
        if cov.shape != (n, n):
            return None
        cov = cov.reshape(1, n * n)
    if df is None:
        nu = _NORMAL
    else:
        nu = real_array(function, "df", df)
        if nu.ndim != 0:
            return None
        nu = nu.reshape(1, 1)
    return (np.ascontiguousarray(lower), np.ascontiguousarray(upper.reshape(1, n)),
            np.ascontiguousarray(cov), np.ascontiguousarray(mean), nu)


def _factor_rectangle(function, upper, lower, mean, cov, loadings, uniquenesses, df, opts,
                      return_error, complement):
    """A factor model cov = L L^T + diag(u): loadings (..., n, k), or (n,) for one factor,
    and uniquenesses (..., n) or a scalar, with no n x n matrix formed."""
    if cov is not None:
        raise ValueError(f"{function}: give either cov or loadings and uniquenesses, not both")
    if complement:
        raise ValueError(f"{function}: complement is not taken with loadings")
    p = _shapes(function, upper, lower, mean, None, df)
    n = p.upper.shape[-1]
    load = real_array(function, "loadings", np.zeros((n, 0)) if loadings is None else loadings)
    if load.ndim == 1:
        load = load.reshape(-1, 1)  # one factor
    if load.ndim < 2 or load.shape[-2] != n:
        raise ValueError(f"{function}: loadings must have the shape (..., {n}, k), not "
                         f"{load.shape}")
    uniq = real_array(function, "uniquenesses",
                      np.zeros(0) if uniquenesses is None else uniquenesses)
    if uniq.ndim == 0:
        uniq = np.full(n, float(uniq))
    batch = _batch_shape(function, [("the problem", p.batch), ("loadings", load.shape[:-2]),
                                    ("uniquenesses", uniq.shape[:-1])])
    count = math.prod(batch)

    def rows(a):  # one row per problem, or the one row shared by all
        return a if a.shape[0] == 1 else np.ascontiguousarray(
            np.broadcast_to(a.reshape(p.batch + a.shape[1:]), batch + a.shape[1:]).reshape(
                count, -1))

    out = call_core(function, _NAMES, batch, _core.factor_rectangles, count, rows(p.lower),
                    rows(p.upper), _rows(load, batch, load.shape[-2:]),
                    _rows(uniq, batch, uniq.shape[-1:]), rows(p.mean), rows(p.nu), *opts)
    return _shape_results(function, out, batch, return_error, stacklevel=5)


def _rectangle(function, upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations,
               method, seed, threads, return_error, survival=False, complement=False,
               loadings=None, uniquenesses=None):
    opts = cached_options(function, abs_tol, rel_tol, max_evaluations, method, seed, threads)
    if loadings is not None or uniquenesses is not None:
        return _factor_rectangle(function, upper, lower, mean, cov, loadings, uniquenesses, df,
                                 opts, flag(function, "return_error", return_error),
                                 flag(function, "complement", complement))
    if return_error is not False:
        return_error = flag(function, "return_error", return_error)
    if complement is not False:
        complement = flag(function, "complement", complement)
    names = _SF_NAMES if survival else _NAMES
    if not survival:
        rows = _one_rectangle(function, upper, lower, mean, cov, df)
        if rows is not None:
            value, error, status, evaluations, used = call_core(
                function, names, (), _core.rectangle, *rows, *opts, complement)
            if not return_error:
                if status:
                    warnings.warn(
                        f"{function}: the evaluation budget ran out before the tolerance was "
                        f"met in 1 of 1 problems; return_error=True shows their errors",
                        AccuracyWarning, stacklevel=3)
                return value
            return CdfResult(value, error, _core.status_names[status], evaluations,
                             _core.method_names[used])
    if survival:
        p = _shapes(function, np.inf, upper, mean, cov, df, upper_name=None, lower_name="x")
    else:
        p = _shapes(function, upper, lower, mean, cov, df)
    out = call_core(function, names, p.batch, _core.rectangles, math.prod(p.batch), p.lower,
                    p.upper, p.cov, p.mean, p.nu, *opts, complement)
    return _shape_results(function, out, p.batch, return_error, stacklevel=4)


_COMMON_PARAMETERS = """
    abs_tol, rel_tol : float, optional
        The aim is an error estimate within ``max(abs_tol, rel_tol * value)`` (defaults:
        the library's, 1e-6 and 0).
    max_evaluations : int, optional
        Budget of integrand evaluations per rectangle (default: the library's, 1 000 000);
        an integer from 1 to 2**63 - 1, or a float with an integral value such as 1e6.
    method : {"auto", "adaptive", "lattice"}, optional
        ``"adaptive"``: deterministic adaptive cubature (n <= 20, integer df); ``"lattice"``:
        randomized lattice rule (any n, real df); ``"auto"`` chooses per problem.
    seed : int or numpy.random.Generator, optional
        Seed of the lattice method's random shifts, from 0 to 2**64 - 1; None is a fixed
        default, so results are the same on every run. A Generator gives a seed drawn from
        it: its state advances, so each call with it uses new shifts.
    threads : int, optional
        Threads to use (default 1; 0: one per hardware thread; at most 1024). Several
        rectangles are shared among them, one thread each; a single rectangle uses them
        itself (lattice). The results are the same bits for any number.
    return_error : bool, optional
        Also return the error estimates, statuses, evaluations and methods.
    complement : bool, optional (mvn_cdf, mvt_cdf)
        Return 1 - P, the probability that some variable lies outside its interval, from
        the library's complement: exact with full relative accuracy where the rectangle
        factors into univariate intervals (``mvn_cdf(-inf..10, complement=True)`` is
        Phi(-10) = 7.6e-24, not 0), otherwise 1 - P with the error of P. Not the joint
        survival function of :func:`mvn_sf`.

    Returns
    -------
    float or ndarray or CdfResult
        The probabilities, of shape ``batch`` (a float for one rectangle), or with
        ``return_error=True`` a :class:`CdfResult` of such arrays. Without ``return_error``,
        an :class:`AccuracyWarning` says when a budget ran out.

    Raises
    ------
    TypeError
        An argument of the wrong type (strings, complex numbers, None for a number, a
        fractional integer argument), naming the argument.
    ValueError
        A bad value, naming the argument and the index as the caller wrote them; in a batch
        the first bad rectangle's batch index (``at batch index (1, 0): upper[2] is NaN``).
    KeyboardInterrupt
        Ctrl-C (or another signal handler that raises) stops a long call within a pass of
        the driver.
"""


def mvn_cdf(upper: ArrayLike, mean: Optional[ArrayLike] = None,
            cov: Optional[ArrayLike] = None, *, lower: Optional[ArrayLike] = None,
            abs_tol: float = ABS_TOL, rel_tol: float = REL_TOL,
            max_evaluations: int = MAX_EVALUATIONS, method: str = "auto", seed: Seed = None,
            threads: int = 1, return_error: bool = False,
            complement: bool = False, loadings: Optional[ArrayLike] = None,
            uniquenesses: Optional[ArrayLike] = None) -> CdfOutput:
    return _rectangle("mvn_cdf", upper, lower, mean, cov, None, abs_tol, rel_tol,
                      max_evaluations, method, seed, threads, return_error,
                      complement=complement, loadings=loadings, uniquenesses=uniquenesses)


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
        Lower limits (default ``-inf``); a scalar is the same for every variable, as is a
        scalar upper limit when lower has n entries. A variable with ``lower >= upper``
        makes the probability exactly 0.
    loadings : array_like, shape (..., n, k) or (n,), optional
        A factor model instead of cov: cov = L L^T + diag(uniquenesses) with the loadings L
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
            abs_tol: float = ABS_TOL, rel_tol: float = REL_TOL,
            max_evaluations: int = MAX_EVALUATIONS, method: str = "auto", seed: Seed = None,
            threads: int = 1, return_error: bool = False,
            complement: bool = False, loadings: Optional[ArrayLike] = None,
            uniquenesses: Optional[ArrayLike] = None) -> CdfOutput:
    return _rectangle("mvt_cdf", upper, lower, mean, cov, df, abs_tol, rel_tol,
                      max_evaluations, method, seed, threads, return_error,
                      complement=complement, loadings=loadings, uniquenesses=uniquenesses)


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
           *, abs_tol: float = ABS_TOL, rel_tol: float = REL_TOL,
           max_evaluations: int = MAX_EVALUATIONS, method: str = "auto", seed: Seed = None,
           threads: int = 1, return_error: bool = False) -> CdfOutput:
    return _rectangle("mvn_sf", x, None, mean, cov, None, abs_tol, rel_tol, max_evaluations,
                      method, seed, threads, return_error, survival=True)


mvn_sf.__doc__ = """The joint survival function P(X1 > x1, ..., Xn > xn) for
    X ~ N(mean, cov): the rectangle from x to ``+inf``, computed directly (for n = 1 it is
    1 - cdf without the cancellation). For n > 1 it is not ``1 - mvn_cdf``, the probability
    of the complement of the lower orthant: that is ``mvn_cdf(x, complement=True)``.

    Parameters
    ----------
    x : array_like, shape (..., n)
        Lower limits of the upper orthant.
    mean, cov :
        As for :func:`mvn_cdf`.
""" + _COMMON_PARAMETERS


def mvt_sf(x: ArrayLike, df: ArrayLike, mean: Optional[ArrayLike] = None,
           cov: Optional[ArrayLike] = None, *, abs_tol: float = ABS_TOL,
           rel_tol: float = REL_TOL, max_evaluations: int = MAX_EVALUATIONS,
           method: str = "auto", seed: Seed = None, threads: int = 1,
           return_error: bool = False) -> CdfOutput:
    return _rectangle("mvt_sf", x, None, mean, cov, df, abs_tol, rel_tol, max_evaluations,
                      method, seed, threads, return_error, survival=True)


mvt_sf.__doc__ = """The joint survival function P(X1 > x1, ..., Xn > xn) of the
    multivariate t, as :func:`mvn_sf` for :func:`mvt_cdf`'s distribution.
""" + _COMMON_PARAMETERS


_NO_LOWER2 = np.full((1, 2), -np.inf)


def _bivariate(function, upper, lower, rho, df, return_error):
    return_error = flag(function, "return_error", return_error)
    upper = real_array(function, "upper", upper)
    if upper.shape == (2,) and lower is None and np.ndim(rho) == 0 and np.ndim(df) == 0:
        # One rectangle: its rows directly, without the broadcasting of a batch.
        rho_row = real_array(function, "rho", rho).reshape(1, 1)
        nu = _NORMAL if df is None else real_array(function, "df", df).reshape(1, 1)
        out = call_core(function, _NAMES, (), _core.bivariate, 1, _NO_LOWER2,
                        np.ascontiguousarray(upper.reshape(1, 2)), rho_row, nu)
        return _shape_results(function, out, (), return_error, stacklevel=4)
    limits = [("upper", upper)]
    if lower is not None:
        limits.append(("lower", real_array(function, "lower", lower)))
    for name, a in limits:
        if a.ndim == 0 or a.shape[-1] != 2:
            raise ValueError(f"{function}: {name} must have a last axis of length 2 (one limit "
                             f"for each variable), not the shape {a.shape}")
    rho = real_array(function, "rho", rho)
    shapes = [(name, a.shape[:-1]) for name, a in limits] + [("rho", rho.shape)]
    if df is not None:
        nu = real_array(function, "df", df)
        shapes.append(("df", nu.shape))
    batch = _batch_shape(function, shapes)
    upper = limits[0][1]
    lower = limits[1][1] if lower is not None else np.full(2, -np.inf)
    out = call_core(function, _NAMES, batch, _core.bivariate, math.prod(batch),
                    _rows(lower, batch, (2,)), _rows(upper, batch, (2,)), _rows(rho, batch, ()),
                    _NORMAL if df is None else _rows(nu, batch, ()))
    return _shape_results(function, out, batch, return_error, stacklevel=4)


def bvn_cdf(upper: ArrayLike, rho: ArrayLike, *, lower: Optional[ArrayLike] = None,
            return_error: bool = False) -> CdfOutput:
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
    return _bivariate("bvn_cdf", upper, lower, rho, None, return_error)


def bvt_cdf(upper: ArrayLike, rho: ArrayLike, df: ArrayLike, *,
            lower: Optional[ArrayLike] = None, return_error: bool = False) -> CdfOutput:
    """As :func:`bvn_cdf` for the standard bivariate Student t with df degrees of freedom
    (df > 0; ``inf`` gives the normal). df broadcasts with rho and the limits."""
    return _bivariate("bvt_cdf", upper, lower, rho, df, return_error)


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


#: What the log-probability functions return.
LogCdfOutput = Union[float, NDArray[np.float64], LogCdfResult]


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
    cov : ndarray, shape (..., n, n), or None with ``parts="limits_and_mean"``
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


def _log_rectangle(function, upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations,
                   method, seed, threads, return_error):
    opts = options(function, abs_tol, rel_tol, max_evaluations, method, seed, threads)
    return_error = flag(function, "return_error", return_error)
    p = _shapes(function, upper, lower, mean, cov, df)
    out = call_core(function, _NAMES, p.batch, _core.log_rectangles, math.prod(p.batch),
                    p.lower, p.upper, p.cov, p.mean, p.nu, *opts)
    log_value, log_error, value, underflow, status, evaluations, used = (
        a.reshape(p.batch) for a in out)
    exhausted = int(np.count_nonzero(status))
    if not return_error:
        if exhausted:
            warnings.warn(
                f"{function}: the evaluation budget ran out before the tolerance was met in "
                f"{exhausted} of {status.size} problems; return_error=True shows their errors",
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
               abs_tol: float = ABS_TOL, rel_tol: float = REL_TOL,
               max_evaluations: int = MAX_EVALUATIONS, method: str = "auto",
               seed: Seed = None, threads: int = 1,
               return_error: bool = False) -> LogCdfOutput:
    return _log_rectangle("mvn_logcdf", upper, lower, mean, cov, None, abs_tol, rel_tol, max_evaluations,
                          method, seed, threads, return_error)


mvn_logcdf.__doc__ = """log P(lower <= X <= upper) for X ~ N(mean, cov), with an error
    estimate on the log scale, for probabilities far below the smallest double.

    Parameters are those of :func:`mvn_cdf`; ``return_error=True`` returns a
    :class:`LogCdfResult`. An empty rectangle gives ``-inf``.
""" + _LOG_NOTES


def mvt_logcdf(upper: ArrayLike, df: ArrayLike, mean: Optional[ArrayLike] = None,
               cov: Optional[ArrayLike] = None, *, lower: Optional[ArrayLike] = None,
               abs_tol: float = ABS_TOL, rel_tol: float = REL_TOL,
               max_evaluations: int = MAX_EVALUATIONS, method: str = "auto",
               seed: Seed = None, threads: int = 1,
               return_error: bool = False) -> LogCdfOutput:
    return _log_rectangle("mvt_logcdf", upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations,
                          method, seed, threads, return_error)


mvt_logcdf.__doc__ = """log P(lower <= X <= upper) for the multivariate t of
    :func:`mvt_cdf`, as :func:`mvn_logcdf`.
""" + _LOG_NOTES


_PARTS = ("all", "limits_and_mean")


def _gradient(function, upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations, method,
              seed, threads, parts):
    opts = options(function, abs_tol, rel_tol, max_evaluations, method, seed, threads)
    if not isinstance(parts, str):
        raise TypeError(f"{function}: parts must be 'all' or 'limits_and_mean' (a string), "
                        f"not {type(parts).__name__}")
    if parts not in _PARTS:
        raise ValueError(f"{function}: parts {parts!r} is not 'all' or 'limits_and_mean'")
    p = _shapes(function, upper, lower, mean, cov, df)
    out = call_core(function, _NAMES, p.batch, _core.gradient_rectangles, math.prod(p.batch),
                    p.lower, p.upper, p.cov, p.mean, p.nu, *opts, parts == "limits_and_mean")
    value, error, status, evaluations, used = (a.reshape(p.batch) for a in out[:5])
    parts = [None if a.size == 0 and a.ndim == 1 else a.reshape(p.batch + a.shape[1:])
             for a in out[5:13]]
    undefined = out[13].reshape(p.batch)
    status, used = _STATUS_WORDS[status], _METHOD_WORDS[used]
    if value.ndim == 0:
        value, error, evaluations = float(value), float(error), int(evaluations)
        status, used, undefined = str(status), str(used), bool(undefined)
    return GradientResult(value, error, status, evaluations, used, *parts, undefined)


class _LogGradient(NamedTuple):
    log_value: Any
    log_error: Any
    status: Any
    lower: Any
    upper: Any
    mean: Any
    undefined: Any


def _log_gradient(function, upper, lower, mean, cov, df, abs_tol, rel_tol, max_evaluations,
                  method, seed, threads) -> _LogGradient:
    """d log P with respect to the limits and the mean from the core's log-gradient (also
    where P underflows), for the flattened problems of the torch functions."""
    opts = options(function, abs_tol, rel_tol, max_evaluations, method, seed, threads)
    p = _shapes(function, upper, lower, mean, cov, df)
    out = call_core(function, _NAMES, p.batch, _core.log_gradient_rectangles,
                    math.prod(p.batch), p.lower, p.upper, p.cov, p.mean, p.nu, *opts)
    return _LogGradient(out[0], out[1], out[4], out[7], out[8], out[9], out[13])


_GRADIENT_DOC = """

    Parameters are those of :func:`{cdf}` except ``return_error`` (the errors are always
    returned), and

    parts : {{"all", "limits_and_mean"}}, optional
        ``"limits_and_mean"`` computes only the derivatives with respect to the limits and
        the mean (``cov`` and ``cov_error`` are then None), at a fraction of the cost of the
        matrix part.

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
                 abs_tol: float = ABS_TOL, rel_tol: float = REL_TOL,
                 max_evaluations: int = MAX_EVALUATIONS, method: str = "auto",
                 seed: Seed = None, threads: int = 1, parts: str = "all") -> GradientResult:
    return _gradient("mvn_gradient", upper, lower, mean, cov, None, abs_tol, rel_tol,
                     max_evaluations, method, seed, threads, parts)


mvn_gradient.__doc__ = ("P(lower <= X <= upper) for X ~ N(mean, cov) and its gradient." +
                        _GRADIENT_DOC.format(cdf="mvn_cdf"))


def mvt_gradient(upper: ArrayLike, df: ArrayLike, mean: Optional[ArrayLike] = None,
                 cov: Optional[ArrayLike] = None, *, lower: Optional[ArrayLike] = None,
                 abs_tol: float = ABS_TOL, rel_tol: float = REL_TOL,
                 max_evaluations: int = MAX_EVALUATIONS, method: str = "auto",
                 seed: Seed = None, threads: int = 1, parts: str = "all") -> GradientResult:
    return _gradient("mvt_gradient", upper, lower, mean, cov, df, abs_tol, rel_tol,
                     max_evaluations, method, seed, threads, parts)


mvt_gradient.__doc__ = ("P(lower <= X <= upper) for the multivariate t of mvt_cdf and its "
                        "gradient (the cov entries need df > 2)." +
                        _GRADIENT_DOC.format(cdf="mvt_cdf"))


def _log_density(function, x, mean, cov, df):
    p = _shapes(function, x, None, mean, cov, df, upper_name="x")
    return call_core(function, _NAMES, p.batch, _core.log_densities, math.prod(p.batch),
                     p.upper, p.cov, p.mean, p.nu).reshape(p.batch)


def _scalar_or_array(a: NDArray[np.float64]) -> FloatOrArray:
    return float(a) if a.ndim == 0 else a


_DENSITY_DOC = """

    Parameters
    ----------
    x : array_like, shape (..., n)
        The points; a scalar is one variable. A point with a NaN gives NaN, one with an
        infinite entry density 0.
    {df}mean : array_like, shape (..., n), optional
        The {mean} (default 0); a scalar is the same for every variable.
    cov : array_like, shape (..., n, n), optional
        The {matrix} (default the identity), symmetric positive definite; a scalar is that
        multiple of the identity, a vector the variances of independent variables. A singular
        matrix has no density: ValueError.

    Returns
    -------
    float or ndarray
        One value per point of the broadcast leading axes (a float for one point).

    Notes
    -----
    The matrix is checked and factored once for all the points that share it (Cholesky,
    log-determinant as a sum of logarithms); the log density stays finite for any n where
    the density itself underflows.
"""
_NORMAL_DENSITY_DOC = _DENSITY_DOC.format(df="", mean="mean", matrix="covariance matrix")
_T_DENSITY_DOC = _DENSITY_DOC.format(
    df="df : array_like, shape (...)\n        Degrees of freedom, > 0; ``inf`` gives the "
       "normal.\n    ", mean="location", matrix="scale matrix")


def mvn_logpdf(x: ArrayLike, mean: Optional[ArrayLike] = None,
               cov: Optional[ArrayLike] = None) -> FloatOrArray:
    return _scalar_or_array(_log_density("mvn_logpdf", x, mean, cov, None))


def mvn_pdf(x: ArrayLike, mean: Optional[ArrayLike] = None,
            cov: Optional[ArrayLike] = None) -> FloatOrArray:
    return _scalar_or_array(np.exp(_log_density("mvn_pdf", x, mean, cov, None)))


def mvt_logpdf(x: ArrayLike, df: ArrayLike, mean: Optional[ArrayLike] = None,
               cov: Optional[ArrayLike] = None) -> FloatOrArray:
    return _scalar_or_array(_log_density("mvt_logpdf", x, mean, cov, df))


def mvt_pdf(x: ArrayLike, df: ArrayLike, mean: Optional[ArrayLike] = None,
            cov: Optional[ArrayLike] = None) -> FloatOrArray:
    return _scalar_or_array(np.exp(_log_density("mvt_pdf", x, mean, cov, df)))


mvn_logpdf.__doc__ = "log of the density of N(mean, cov) at x." + _NORMAL_DENSITY_DOC
mvn_pdf.__doc__ = "The density of N(mean, cov) at x." + _NORMAL_DENSITY_DOC
mvt_logpdf.__doc__ = ("log of the density at x of the multivariate Student t with df degrees "
                      "of freedom, location mean and scale matrix cov." + _T_DENSITY_DOC)
mvt_pdf.__doc__ = ("The density at x of the multivariate Student t with df degrees of "
                   "freedom, location mean and scale matrix cov." + _T_DENSITY_DOC)
