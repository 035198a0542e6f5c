"""Multivariate normal and Student t rectangle probabilities as differentiable PyTorch
operations: ``mvn_cdf``, ``mvn_logcdf``, ``mvt_cdf`` and ``mvt_logcdf`` take the arguments
of the NumPy functions of the same names as tensors (or array_likes), broadcast over leading
dimensions, and return float64 tensors of the batch shape whose gradients with respect to
``upper``, ``lower``, ``mean`` and ``cov`` come from the library's gradient.

Importing ``tavolimbra`` does not import PyTorch; this module does (``import
tavolimbra.torch``).

Derivatives. Each probability is a ``torch.autograd.Function`` whose backward multiplies the
incoming gradient by the library's dP/dlower, dP/dupper, dP/dmean and dP/dcov (for the log
functions, by d log P = dP / P, with P from the same gradient call). The matrix derivative
follows the library's symmetric convention: each of cov[i, j] and cov[j, i] receives half of
the derivative along the symmetric pair, so the gradient with respect to a symmetric cov
tensor is itself that symmetric matrix, the change of P for a symmetric change dC of cov is
``(cov.grad * dC).sum()``, and a cov built from parameters (``L @ L.T``, a correlation from
``rho``) receives the right gradient through autograd. ``df`` has no derivative: a df that
requires grad is refused.

Values. With gradients, the log functions run the gradient call to the relative tolerance
``max(abs_tol, rel_tol)`` on P (their tolerance is on log P, to first order the relative
error of P) and return log P of that call where its error meets it, the log-probability
estimator's value elsewhere (tiny P), with or without gradients.

For the log functions when cov does not require grad, the derivatives and the value come
from the library's d log P (``tavolimbra::log_gradient``: the derivative of the log
estimator on its own points), which keeps bounded relative error where P underflows; with cov
requiring grad, d log P = dP / P from the gradient call.

Cost. When any of upper, lower, mean or cov requires grad (and grad mode is on), the forward
call computes the probability and its gradient in one library call (only the limits and the
mean when cov does not require grad, which is much cheaper); backward then only multiplies.
Computing the gradient lazily in backward would repeat the probability, so it is done in
forward; without any input requiring grad only the probability is computed.

The estimates are stochastic (lattice) or adaptive: at a fixed seed (the default) the
results repeat bit for bit, and the derivatives carry the library's error estimates, which
``torch.autograd.gradcheck``'s default tolerances do not allow for; compare with finite
differences at tolerances matching ``abs_tol``.
"""

from __future__ import annotations

from typing import Any, Optional, Tuple

import numpy as np
import torch

from . import _multivariate
from ._arguments import ABS_TOL, MAX_EVALUATIONS, REL_TOL

__all__ = ["mvn_cdf", "mvn_logcdf", "mvt_cdf", "mvt_logcdf"]


def _tensor(x: Any) -> torch.Tensor:
    """x as a float64 tensor; a tensor keeps its graph (the cast is differentiable)."""
    if isinstance(x, torch.Tensor):
        if x.is_complex():
            raise TypeError("tensors must be real, not complex")
        return x.to(torch.float64)
    return torch.as_tensor(np.asarray(x, dtype=np.float64))


def _numpy(t: torch.Tensor) -> np.ndarray:
    return t.detach().cpu().numpy()


class _Rectangle(torch.autograd.Function):
    """P (or log P) for flattened problems: upper, lower, mean (m, n), cov (m, n, n), df (m,)
    (inf for the normal); `call` holds the function's name, the log flag, the options and
    whether grad mode was on at the call (forward itself runs with grad mode off)."""

    @staticmethod
    def forward(ctx, upper, lower, mean, cov, df, call):
        name, log, opts, grad_mode = call
        wanted = ctx.needs_input_grad[:4] if grad_mode else (False,) * 4
        nu = None if name.startswith("mvn") else _numpy(df)
        u, a, mu, c = (_numpy(t) for t in (upper, lower, mean, cov))
        # The log functions' tolerance is on log P, to first order the relative error of P:
        # their probability (or gradient) call aims at that relative error.
        tolerance = max(float(opts[0]), float(opts[1]))
        run = (0.0, tolerance) + tuple(opts[2:]) if log else opts
        if log and any(wanted) and not wanted[3]:
            # Limits and mean only: the core's d log P, which keeps its relative accuracy
            # where P is far below the smallest double.
            g = _multivariate._log_gradient(name, u, a, mu, c, nu, *opts)
            ctx.derivatives = [torch.as_tensor(d).to(upper.device)
                               for d in (g.upper, g.lower, g.mean)] + [None]
            return torch.as_tensor(np.asarray(g.log_value, dtype=np.float64)).to(upper.device)
        if any(wanted):
            parts = "all" if wanted[3] else "limits_and_mean"
            g = _multivariate._gradient(name, u, a, mu, c, nu, *run, parts)
            p, error = np.asarray(g.value, dtype=np.float64), np.asarray(g.error)
            derivatives = [g.upper, g.lower, g.mean, g.cov if wanted[3] else None]
        else:
            r = _multivariate._rectangle(name, u, a, mu, c, nu, *run, True)
            p, error = np.asarray(r.value, dtype=np.float64), np.asarray(r.error)
            derivatives = None
        value = p
        if log:
            # d log P = dP / P, both from the one gradient call. The value is log P where its
            # relative error meets the tolerance; elsewhere (P tiny or underflowed) the
            # log-probability estimator's, which keeps its relative accuracy there.
            with np.errstate(divide="ignore", invalid="ignore"):
                if derivatives is not None:
                    derivatives = [None if d is None
                                   else d / p.reshape(p.shape + (1,) * (d.ndim - 1))
                                   for d in derivatives]
                value = np.log(p)
                poor = ~(error <= tolerance * p) | (p < np.finfo(float).tiny)
            if poor.any():
                rows = np.flatnonzero(poor)
                value[rows] = _multivariate._log_rectangle(
                    name, u[rows], a[rows], mu[rows], c[rows], None if nu is None else nu[rows],
                    *opts, False)
        ctx.derivatives = None if derivatives is None else [
            None if d is None else torch.as_tensor(d).to(upper.device) for d in derivatives]
        return torch.as_tensor(value).to(upper.device)

    @staticmethod
    def backward(ctx, grad):
        out = []
        for k, d in enumerate(ctx.derivatives or [None] * 4):
            if d is None or not ctx.needs_input_grad[k]:
                out.append(None)
            else:
                out.append(grad.reshape(grad.shape + (1,) * (d.ndim - 1)) * d)
        return (*out, None, None)


def _broadcast(function: str, upper, lower, mean, cov, df) -> Tuple[Tuple[int, ...], int, list]:
    """The arguments as tensors broadcast to (batch, n), (batch, n, n) and (batch,) by
    differentiable torch operations, then flattened: autograd sums the gradients back over
    the broadcast axes."""
    upper = _tensor(upper)
    upper = upper.reshape(1) if upper.dim() == 0 else upper
    n = upper.shape[-1]
    lower = torch.full((n,), -np.inf, dtype=torch.float64) if lower is None else _tensor(lower)
    if lower.dim() == 0:
        lower = lower.expand(n)
    mean = torch.zeros(n, dtype=torch.float64) if mean is None else _tensor(mean)
    if mean.dim() == 0:
        mean = mean.expand(n)
    if cov is None:
        cov = torch.eye(n, dtype=torch.float64)
    else:
        cov = _tensor(cov)
        if cov.dim() == 0:
            cov = cov * torch.eye(n, dtype=torch.float64)
        elif cov.dim() == 1:
            cov = torch.diag_embed(cov)
    if df is None:
        df = torch.tensor(np.inf, dtype=torch.float64)
    else:
        df = _tensor(df)
        if df.requires_grad:
            raise ValueError(f"{function}: the derivative with respect to df is not available; "
                             "pass df without requires_grad (df.detach())")
    for name, t, trailing in (("lower", lower, 1), ("mean", mean, 1), ("cov", cov, 2)):
        if t.shape[-1] != n or (trailing == 2 and (t.dim() < 2 or t.shape[-2] != n)):
            raise ValueError(f"{function}: {name} has the shape {tuple(t.shape)}, for {n} "
                             f"variables")
    try:
        batch = torch.broadcast_shapes(upper.shape[:-1], lower.shape[:-1], mean.shape[:-1],
                                       cov.shape[:-2], df.shape)
    except RuntimeError:
        raise ValueError(
            f"{function}: the leading axes of upper {tuple(upper.shape)}, lower "
            f"{tuple(lower.shape)}, mean {tuple(mean.shape)}, cov {tuple(cov.shape)} and df "
            f"{tuple(df.shape)} cannot be broadcast together") from None
    m = int(np.prod(batch, dtype=np.int64))
    flat = [upper.expand(*batch, n).reshape(m, n), lower.expand(*batch, n).reshape(m, n),
            mean.expand(*batch, n).reshape(m, n), cov.expand(*batch, n, n).reshape(m, n, n),
            df.expand(batch).reshape(m)]
    return tuple(batch), m, flat


def _apply(function: str, log: bool, upper, lower, mean, cov, df, abs_tol, rel_tol,
           max_evaluations, method, seed, threads) -> torch.Tensor:
    batch, m, flat = _broadcast(function, upper, lower, mean, cov, df)
    opts = (abs_tol, rel_tol, max_evaluations, method, seed, threads)
    out = _Rectangle.apply(*flat, (function, log, opts, torch.is_grad_enabled()))
    return out.reshape(batch)


_DOC = """

    Parameters
    ----------
    upper : Tensor or array_like, shape (..., n)
        Upper limits (``inf`` for an open end).
    {df}mean : Tensor or array_like, shape (..., n), optional
        The {mean} (default 0); a scalar is the same for every variable.
    cov : Tensor or array_like, shape (..., n, n), optional
        The {matrix} (default the identity); a scalar is that multiple of the identity, a
        vector the variances of independent variables.
    lower : Tensor or array_like, shape (..., n), optional
        Lower limits (default ``-inf``); a scalar is the same for every variable.
    abs_tol, rel_tol, max_evaluations, method, seed, threads :
        As for the NumPy function :func:`tavolimbra.{numpy}`.

    Returns
    -------
    Tensor
        float64, of the broadcast batch shape, differentiable with respect to upper, lower,
        mean and cov (each of cov[i, j] and cov[j, i] receives half of the derivative along
        the symmetric pair).
"""
_N_DOC = dict(df="", mean="mean", matrix="covariance matrix")
_T_DOC = dict(df="df : Tensor or array_like, shape (...)\n        Degrees of freedom, > 0 "
                 "(no derivative).\n    ", mean="location", matrix="scale matrix")


def mvn_cdf(upper, mean=None, cov=None, *, lower=None, abs_tol: float = ABS_TOL,
            rel_tol: float = REL_TOL, max_evaluations: int = MAX_EVALUATIONS,
            method: str = "auto", seed: Optional[int] = None,
            threads: int = 1) -> torch.Tensor:
    return _apply("mvn_cdf", False, upper, lower, mean, cov, None, abs_tol, rel_tol,
                  max_evaluations, method, seed, threads)


def mvn_logcdf(upper, mean=None, cov=None, *, lower=None, abs_tol: float = ABS_TOL,
               rel_tol: float = REL_TOL, max_evaluations: int = MAX_EVALUATIONS,
               method: str = "auto", seed: Optional[int] = None,
               threads: int = 1) -> torch.Tensor:
    return _apply("mvn_logcdf", True, upper, lower, mean, cov, None, abs_tol, rel_tol,
                  max_evaluations, method, seed, threads)


def mvt_cdf(upper, df, mean=None, cov=None, *, lower=None, abs_tol: float = ABS_TOL,
            rel_tol: float = REL_TOL, max_evaluations: int = MAX_EVALUATIONS,
            method: str = "auto", seed: Optional[int] = None,
            threads: int = 1) -> torch.Tensor:
    return _apply("mvt_cdf", False, upper, lower, mean, cov, df, abs_tol, rel_tol,
                  max_evaluations, method, seed, threads)


def mvt_logcdf(upper, df, mean=None, cov=None, *, lower=None, abs_tol: float = ABS_TOL,
               rel_tol: float = REL_TOL, max_evaluations: int = MAX_EVALUATIONS,
               method: str = "auto", seed: Optional[int] = None,
               threads: int = 1) -> torch.Tensor:
    return _apply("mvt_logcdf", True, upper, lower, mean, cov, df, abs_tol, rel_tol,
                  max_evaluations, method, seed, threads)


mvn_cdf.__doc__ = ("P(lower <= X <= upper) for X ~ N(mean, cov), differentiable." +
                   _DOC.format(numpy="mvn_cdf", **_N_DOC))
mvn_logcdf.__doc__ = ("log P(lower <= X <= upper) for X ~ N(mean, cov), differentiable "
                      "(d log P = dP / P)." + _DOC.format(numpy="mvn_logcdf", **_N_DOC))
mvt_cdf.__doc__ = ("P(lower <= X <= upper) for the multivariate t with df degrees of freedom, "
                   "differentiable (the cov derivative needs df > 2)." +
                   _DOC.format(numpy="mvt_cdf", **_T_DOC))
mvt_logcdf.__doc__ = ("log P(lower <= X <= upper) for the multivariate t, differentiable." +
                      _DOC.format(numpy="mvt_logcdf", **_T_DOC))
