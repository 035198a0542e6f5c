"""The user functions: argument checks and conversion in numpy, then one call of a library
routine per problem (or per element, for the vectorised functions), every argument passed
by reference. Nothing reaches the library before its arguments have the lengths and types
the routine reads."""

import ctypes
import math
import warnings
from dataclasses import dataclass

import numpy as np

from . import _native

MAX_DIMENSION = 20
# nu enters the library as a 32-bit integer and grows by the variable's position there;
# the cost of the t routines grows linearly with nu, and nu = inf gives the normal limit.
MAX_FINITE_NU = 1_000_000_000
MAX_CALLS = 2**31 - 1

STATUS_OK = 0
STATUS_BUDGET_SPENT = 1
STATUS_REFUSED = 2


class AccuracyWarning(UserWarning):
    """The evaluation budget ran out before the error estimate met the tolerance."""


@dataclass(frozen=True)
class Result:
    """A rectangle probability: its value, the estimated absolute error and the status
    (0 tolerance met, 1 budget spent before the tolerance was met)."""

    value: float
    error: float
    status: int

    def __float__(self):
        return self.value


# ---- argument checks ---------------------------------------------------------------------


def _real_vector(name, x):
    try:
        a = np.asarray(x, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a vector of real numbers") from None
    if a.ndim == 0:
        a = a.reshape(1)
    if a.ndim != 1:
        raise ValueError(f"{name} must be a vector, not an array of shape {a.shape}")
    return a


def _real_scalar(name, x, minimum=None):
    try:
        v = float(x)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a real number") from None
    if not math.isfinite(v):
        raise ValueError(f"{name} must be finite, not {v}")
    if minimum is not None and v < minimum:
        raise ValueError(f"{name} must be at least {minimum}, not {v}")
    return v


def _whole_number(name, x, lowest, highest, allow_inf=False):
    """x as an int (or math.inf when allowed); a ValueError naming the argument otherwise."""
    try:
        v = float(x)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a whole number") from None
    if allow_inf and v == math.inf:
        return math.inf
    if not math.isfinite(v) or v != math.floor(v) or not lowest <= v <= highest:
        extra = " or inf" if allow_inf else ""
        raise ValueError(f"{name} must be a whole number from {lowest} to {highest}{extra},"
                         f" not {x!r}")
    return int(v)


def _check_nu(x):
    return _whole_number("nu", x, 1, MAX_FINITE_NU, allow_inf=True)


def _limits(lower, upper):
    lower = _real_vector("lower", lower)
    upper = _real_vector("upper", upper)
    if lower.size != upper.size:
        raise ValueError(f"lower and upper must have the same length ({lower.size} and"
                         f" {upper.size})")
    n = lower.size
    if not 1 <= n <= MAX_DIMENSION:
        raise ValueError(f"the dimension (length of lower and upper) must be from 1 to"
                         f" {MAX_DIMENSION}, not {n}")
    for name, a in (("lower", lower), ("upper", upper)):
        if np.isnan(a).any():
            raise ValueError(f"{name} contains NaN")
    if (lower > upper).any():
        i = int(np.argmax(lower > upper))
        raise ValueError(f"lower must not exceed upper (lower[{i}] = {lower[i]} > upper[{i}] ="
                         f" {upper[i]})")
    return lower, upper


def _square_matrix(name, m, n):
    try:
        a = np.asarray(m, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a matrix of real numbers") from None
    if a.shape != (n, n):
        raise ValueError(f"{name} must be a {n} x {n} matrix, not of shape {a.shape}")
    if not np.isfinite(a).all():
        raise ValueError(f"{name} contains NaN or infinite entries")
    scale = max(1.0, float(np.abs(a).max()))
    if np.abs(a - a.T).max() > 1e-12 * scale:
        raise ValueError(f"{name} must be symmetric")
    return a


def _positive_semidefinite(name, corr):
    if corr.shape[0] > 1:
        smallest = float(np.linalg.eigvalsh(corr).min())
        if smallest < -1e-10 * corr.shape[0]:
            raise ValueError(f"{name} must be positive semi-definite (smallest eigenvalue"
                             f" {smallest:.3g})")


def _correlation(corr, n):
    if corr is None:
        return np.eye(n)
    c = _square_matrix("corr", corr, n)
    if np.abs(np.diag(c) - 1.0).max() > 1e-12:
        raise ValueError("corr must have a unit diagonal")
    if np.abs(c).max() > 1.0 + 1e-12:
        raise ValueError("corr must have entries between -1 and 1")
    _positive_semidefinite("corr", c)
    return c


def _standardise(lower, upper, corr, sigma, mean):
    """lower, upper and the correlation matrix of the standardised problem."""
    n = lower.size
    if corr is not None and sigma is not None:
        raise ValueError("give either corr or sigma, not both")
    if mean is not None:
        m = _real_vector("mean", mean)
        if m.size == 1:
            m = np.full(n, m[0])
        if m.size != n:
            raise ValueError(f"mean must have length 1 or {n}, not {m.size}")
        if not np.isfinite(m).all():
            raise ValueError("mean must be finite")
    else:
        m = np.zeros(n)
    if sigma is None:
        return lower - m, upper - m, _correlation(corr, n)
    s = _square_matrix("sigma", sigma, n)
    d = np.diag(s)
    if (d <= 0).any():
        raise ValueError("sigma must have a positive diagonal")
    sd = np.sqrt(d)
    c = s / np.outer(sd, sd)
    c = (c + c.T) / 2
    np.fill_diagonal(c, 1.0)
    _positive_semidefinite("sigma", c)
    return (lower - m) / sd, (upper - m) / sd, c


def _kinds(lower, upper):
    """Limit kinds: -1 both infinite, 0 upper only, 1 lower only, 2 both finite."""
    has_lower = np.isfinite(lower)
    has_upper = np.isfinite(upper)
    return np.where(has_lower, np.where(has_upper, 2, 1), np.where(has_upper, 0, -1)).astype(
        np.int32)


def _kind(lo, hi):
    """The limit kind of one variable, as _kinds."""
    if math.isfinite(lo):
        return 2 if math.isfinite(hi) else 1
    return 0 if math.isfinite(hi) else -1


def _packed(corr):
    """The strictly lower triangle row by row: (2,1), (3,1), (3,2), ..."""
    n = corr.shape[0]
    rows, cols = np.tril_indices(n, -1)
    packed = np.ascontiguousarray(corr[rows, cols], dtype=np.float64)
    # The library never reads corr for n = 1; a one-element array keeps the pointer valid.
    return packed if packed.size else np.zeros(1)


# ---- rectangle probabilities -------------------------------------------------------------


def _rectangle(nu, lower, upper, corr, sigma, mean, maxcalls, abstol, reltol):
    lower, upper = _limits(lower, upper)
    maxcalls = _whole_number("maxcalls", maxcalls, 1, MAX_CALLS)
    abstol = _real_scalar("abstol", abstol, minimum=0.0)
    reltol = _real_scalar("reltol", reltol, minimum=0.0)
    lower, upper, corr = _standardise(lower, upper, corr, sigma, mean)
    if (lower == math.inf).any() or (upper == -math.inf).any():
        return Result(0.0, 0.0, STATUS_OK)  # an empty interval
    n = lower.size
    kinds = _kinds(lower, upper)
    # Infinite limits are never read; finite zeros keep the arrays clean.
    lo = np.ascontiguousarray(np.where(np.isfinite(lower), lower, 0.0))
    hi = np.ascontiguousarray(np.where(np.isfinite(upper), upper, 0.0))
    packed = _packed(corr)
    errest, value, status = ctypes.c_double(), ctypes.c_double(), ctypes.c_int()
    lib = _native.library()
    args = (_native.double_array(lo), _native.double_array(hi), _native.int_array(kinds),
            _native.double_array(packed), _native.by_ref_int(maxcalls),
            _native.by_ref_double(abstol), _native.by_ref_double(reltol),
            ctypes.byref(errest), ctypes.byref(value), ctypes.byref(status))
    with _native.state_lock:
        if nu == math.inf:
            lib.sadmvn_(_native.by_ref_int(n), *args)
        else:
            lib.sadmvt_(_native.by_ref_int(n), _native.by_ref_int(nu), *args)
    if status.value == STATUS_REFUSED:
        raise ValueError(f"maxcalls = {maxcalls} is below one application of the cubature"
                         f" rule for this problem; give a larger budget")
    result = Result(value.value, errest.value, status.value)
    if result.status == STATUS_BUDGET_SPENT:
        tol = max(abstol, reltol * abs(result.value))
        warnings.warn(f"maxcalls = {maxcalls} evaluations ran out before the estimated error"
                      f" {result.error:.3g} met the tolerance {tol:.3g}", AccuracyWarning,
                      stacklevel=3)
    return result


def normal_rect(lower, upper, corr=None, *, sigma=None, mean=None, maxcalls=100000,
                abstol=1e-6, reltol=0.0):
    """P(lower <= X <= upper) for a multivariate normal X of dimension 1 to 20.

    lower, upper: vectors, -inf and inf for missing limits. Either corr (a correlation
    matrix; the identity when omitted) for standardised X, or sigma (a covariance matrix)
    for X with covariance sigma; mean (default 0) shifts X in both forms. maxcalls bounds
    the integrand evaluations; the aim is an error within max(abstol, reltol * value).
    Returns Result(value, error, status); warns with AccuracyWarning when the budget ran
    out first (status 1)."""
    return _rectangle(math.inf, lower, upper, corr, sigma, mean, maxcalls, abstol, reltol)


def t_rect(lower, upper, nu, corr=None, *, sigma=None, mean=None, maxcalls=100000,
           abstol=1e-6, reltol=0.0):
    """P(lower <= X <= upper) for a multivariate Student t X with nu degrees of freedom.

    As normal_rect, with sigma the scale matrix (the covariance is nu/(nu - 2) sigma) and
    mean the location. nu: a whole number from 1 to 1e9 (the cost grows linearly with nu)
    or inf, which gives the normal probability."""
    nu = _check_nu(nu)
    return _rectangle(nu, lower, upper, corr, sigma, mean, maxcalls, abstol, reltol)


# ---- vectorised univariate and bivariate functions ----------------------------------------


def _reals(name, x):
    try:
        return np.asarray(x, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be real numbers") from None


def _shape_result(out, shape):
    out = out.reshape(shape)
    return float(out) if out.ndim == 0 else out


def _nu_values(nu):
    """Checked degrees of freedom: whole numbers from 1 to 1e9, inf, or NaN (NaN result)."""
    nu = _reals("nu", nu)
    bad = ~np.isnan(nu) & ~(np.isinf(nu) & (nu > 0)) & (
        (nu < 1) | (nu > MAX_FINITE_NU) | (np.floor(nu) != nu))
    if bad.any():
        raise ValueError(f"nu must be whole numbers from 1 to {MAX_FINITE_NU} or inf, not"
                         f" {nu[bad].flat[0]!r}")
    return nu


def _probabilities(p):
    p = _reals("p", p)
    if ((p < 0) | (p > 1)).any():
        raise ValueError("p must lie between 0 and 1")
    return p


def _call_each(routine, values, nus=None):
    """routine by reference on every element: routine(&x) or routine(&nu, &x)."""
    out = np.empty(values.size)
    x = ctypes.c_double()
    x_ref = ctypes.byref(x)
    if nus is None:
        for i, v in enumerate(values.flat):
            x.value = v
            out[i] = routine(x_ref)
        return out
    nu = ctypes.c_int()
    nu_ref = ctypes.byref(nu)
    for i, (v, n) in enumerate(zip(values.flat, nus.flat)):
        x.value = v
        nu.value = int(n)
        out[i] = routine(nu_ref, x_ref)
    return out


def normal_cdf(x):
    """Phi(x), elementwise; NaN gives NaN."""
    x = _reals("x", x)
    return _shape_result(_call_each(_native.library().mvphi_, x), x.shape)


def normal_quantile(p):
    """The standard normal quantile of p, elementwise: -inf at 0, inf at 1, NaN for NaN;
    p outside [0, 1] is a ValueError."""
    p = _probabilities(p)
    out = _call_each(_native.library().phinv_, p)
    flat = p.reshape(-1)
    out[flat == 0] = -math.inf
    out[flat == 1] = math.inf
    out[np.isnan(flat)] = math.nan
    return _shape_result(out, p.shape)


def t_cdf(x, nu):
    """The Student t distribution function with nu degrees of freedom, elementwise over the
    broadcast x and nu; nu = inf gives Phi(x), NaN in x or nu gives NaN."""
    x, nu = np.broadcast_arrays(_reals("x", x), _nu_values(nu))
    lib = _native.library()
    flat_x, flat_nu = x.reshape(-1), nu.reshape(-1)
    out = np.full(flat_x.size, math.nan)
    finite = ~np.isnan(flat_nu) & np.isfinite(flat_nu)
    normal = flat_nu == math.inf
    out[finite] = _call_each(lib.mvstdt_, flat_x[finite], flat_nu[finite])
    out[normal] = _call_each(lib.mvphi_, flat_x[normal])
    out[np.isnan(flat_x)] = math.nan
    return _shape_result(out, x.shape)


def t_quantile(p, nu):
    """The Student t quantile of p with nu degrees of freedom, elementwise over the
    broadcast p and nu: -inf at 0, inf at 1, NaN for NaN; nu = inf gives the normal
    quantile. Within about 1e-12 of 0 or 1 the quantile is only as accurate as the absolute
    accuracy (about 1e-16) of the t distribution function allows; for nu = 1 the closed
    form, computed from 2p - 1, stops growing near -1.6e16 for p below about 1e-16."""
    p, nu = np.broadcast_arrays(_probabilities(p), _nu_values(nu))
    lib = _native.library()
    flat_p, flat_nu = p.reshape(-1), nu.reshape(-1)
    out = np.full(flat_p.size, math.nan)
    inside = (flat_p > 0) & (flat_p < 1)
    finite = inside & np.isfinite(flat_nu)
    normal = inside & (flat_nu == math.inf)
    with _native.state_lock:
        out[finite] = _call_each(lib.stdinv_, flat_p[finite], flat_nu[finite])
    out[normal] = _call_each(lib.phinv_, flat_p[normal])
    known_nu = ~np.isnan(flat_nu)
    out[(flat_p == 0) & known_nu] = -math.inf
    out[(flat_p == 1) & known_nu] = math.inf
    return _shape_result(out, p.shape)


def _interval(cdf, lo, hi):
    """P(lo <= X <= hi) for a law symmetric about 0, without cancellation in the upper
    tail."""
    if lo > 0:
        return cdf(-lo) - cdf(-hi)
    return cdf(hi) - cdf(lo)


def _bivariate(lower, upper, rho, nu):
    lower = _reals("lower", lower)
    upper = _reals("upper", upper)
    for name, a in (("lower", lower), ("upper", upper)):
        if a.ndim == 0 or a.shape[-1] != 2:
            raise ValueError(f"{name} must have a last axis of length 2 (one limit for each"
                             f" variable), not shape {a.shape}")
    rho = _reals("rho", rho)
    if (np.abs(rho) > 1).any():
        raise ValueError("rho must lie between -1 and 1")
    try:
        l1, l2, u1, u2, rho, nu = np.broadcast_arrays(lower[..., 0], lower[..., 1],
                                                      upper[..., 0], upper[..., 1], rho, nu)
    except ValueError:
        raise ValueError("lower, upper, rho and nu cannot be broadcast together") from None
    if ((l1 > u1) | (l2 > u2)).any():
        raise ValueError("lower must not exceed upper")
    shape = l1.shape
    lib = _native.library()
    lo2, hi2, kinds2 = (ctypes.c_double * 2)(), (ctypes.c_double * 2)(), (ctypes.c_int * 2)()
    r, n = ctypes.c_double(), ctypes.c_int()
    cdf_arg = ctypes.c_double()

    def normal_cdf1(x):
        cdf_arg.value = x
        return lib.mvphi_(ctypes.byref(cdf_arg))

    def t_cdf1(x):
        cdf_arg.value = x
        return lib.mvstdt_(ctypes.byref(n), ctypes.byref(cdf_arg))

    out = np.empty(l1.size)
    for i, row in enumerate(zip(l1.flat, l2.flat, u1.flat, u2.flat, rho.flat, nu.flat)):
        a1, a2, b1, b2, rh, dof = row
        if any(math.isnan(v) for v in row):
            out[i] = math.nan
            continue
        if a1 == math.inf or a2 == math.inf or b1 == -math.inf or b2 == -math.inf:
            out[i] = 0.0  # an empty interval
            continue
        normal = dof == math.inf
        if not normal:
            n.value = int(dof)
        k1, k2 = _kind(a1, b1), _kind(a2, b2)
        cdf1 = normal_cdf1 if normal else t_cdf1
        # The library's rectangle routines take the two-variable kinds 0, 1 and 2 only; a
        # variable free on both sides leaves the other's univariate probability.
        if k1 < 0 and k2 < 0:
            out[i] = 1.0
        elif k1 < 0:
            out[i] = _interval(cdf1, a2, b2)
        elif k2 < 0:
            out[i] = _interval(cdf1, a1, b1)
        else:
            lo2[0], lo2[1] = (a1 if k1 != 0 else 0.0), (a2 if k2 != 0 else 0.0)
            hi2[0], hi2[1] = (b1 if k1 != 1 else 0.0), (b2 if k2 != 1 else 0.0)
            kinds2[0], kinds2[1] = k1, k2
            r.value = rh
            if normal:
                out[i] = lib.mvbvn_(lo2, hi2, kinds2, ctypes.byref(r))
            else:
                out[i] = lib.mvbvt_(ctypes.byref(n), lo2, hi2, kinds2, ctypes.byref(r))
    return _shape_result(out, shape)


def bivariate_normal(lower, upper, rho):
    """P(lower[..., 0] <= X <= upper[..., 0], lower[..., 1] <= Y <= upper[..., 1]) for
    standard normal X, Y with correlation rho, elementwise over the broadcast arguments;
    -inf and inf for missing limits, NaN anywhere in a row gives NaN."""
    return _bivariate(lower, upper, rho, math.inf)


def bivariate_t(lower, upper, rho, nu):
    """As bivariate_normal for the standard bivariate Student t with nu degrees of freedom
    (whole numbers from 1 to 1e9, or inf for the normal)."""
    return _bivariate(lower, upper, rho, _nu_values(nu))
