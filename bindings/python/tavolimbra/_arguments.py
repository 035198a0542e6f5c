"""The conversion of the caller's arguments into the types the compiled core takes, and of the
core's messages into the caller's words.

This layer converts types and names arguments; it checks no value. A wrong type (a string, a
complex number, None where a number is needed) is a TypeError naming the argument; an integer
that does not fit the core's type (a seed below 0, a budget beyond 2**63 - 1) a ValueError.
Every other check of a value (NaN, negative tolerances, a budget below 1, the matrix, df) is
the core's, whose message this layer prefixes with the function's name and in which it
renames the core's words for arguments to the caller's ("nu" to "df", "lower" to "x" for the
survival functions) and its problem number to the batch index.
"""

from __future__ import annotations

import math
import numbers
import operator
import re
from typing import Any, Dict, Mapping, Optional, Tuple

import numpy as np
from numpy.typing import NDArray

from . import _core

#: The core's default options (tavolimbra::Options{}), read once from the extension.
DEFAULTS: Dict[str, Any] = _core.default_options()
ABS_TOL: float = DEFAULTS["abs_tol"]
REL_TOL: float = DEFAULTS["rel_tol"]
MAX_EVALUATIONS: int = DEFAULTS["max_evaluations"]
DEFAULT_SEED: int = DEFAULTS["seed"]

#: The largest thread count the core takes (tavolimbra::max_threads).
MAX_THREADS: int = _core.max_threads

# The Python spellings of the methods and the core's words for them.
_METHODS = {"auto": "automatic", "adaptive": "adaptive", "lattice": "lattice"}
_METHOD_LIST = "'auto', 'adaptive' or 'lattice'"

_REAL_KINDS = frozenset("biuf")


def _type_name(x: Any) -> str:
    return "None" if x is None else type(x).__name__


def real_array(function: str, name: str, x: Any) -> NDArray[np.float64]:
    """x as a float64 array: booleans, integers and floats are taken; complex numbers,
    strings, None and other objects raise TypeError."""
    if x is None:
        raise TypeError(f"{function}: {name} must be real numbers, not None")
    if isinstance(x, np.ndarray) and x.dtype == np.float64:
        return x
    try:
        a = np.asarray(x)
    except (TypeError, ValueError):
        raise TypeError(f"{function}: {name} must be real numbers (an array_like of "
                        f"floats), not {_type_name(x)}") from None
    kind = a.dtype.kind
    if kind == "c":
        raise TypeError(f"{function}: {name} must be real numbers, not complex (take .real "
                        f"if that is meant)")
    if kind not in _REAL_KINDS:
        what = "strings" if kind in "US" else f"values of type {a.dtype}"
        if kind == "O":
            what = "objects such as None" if any(v is None for v in a.flat) else "objects"
        raise TypeError(f"{function}: {name} must be real numbers, not {what}")
    return a.astype(np.float64, copy=False)


def real_number(function: str, name: str, x: Any) -> float:
    """A real scalar (Python or NumPy) as a float; bool, complex, strings and None refused."""
    if isinstance(x, (bool, np.bool_)) or not isinstance(x, numbers.Real):
        if isinstance(x, np.ndarray) and x.ndim == 0 and x.dtype.kind in "iuf":
            return float(x)
        raise TypeError(f"{function}: {name} must be a real number, not {_type_name(x)}")
    return float(x)


def whole_number(function: str, name: str, x: Any) -> int:
    """An integer argument: Python and NumPy integers, and floats with an integral value
    (1e6 for a budget); bool, fractions, strings and None raise TypeError."""
    if isinstance(x, (bool, np.bool_)):
        raise TypeError(f"{function}: {name} must be an integer, not bool")
    try:
        return operator.index(x)
    except TypeError:
        pass
    if isinstance(x, (float, np.floating)):
        if math.isfinite(x) and float(x).is_integer():
            return int(x)
        raise TypeError(f"{function}: {name} must be an integer, not the float {x!r}")
    raise TypeError(f"{function}: {name} must be an integer, not {_type_name(x)}")


def seed_value(function: str, seed: Any) -> int:
    """The lattice rule's seed: None is the library's fixed default; an integer from 0 to
    2**64 - 1; a numpy.random.Generator gives a seed drawn from it (its state advances, so
    two calls with one Generator use different shifts, as NumPy users expect)."""
    if seed is None:
        return DEFAULT_SEED
    if isinstance(seed, np.random.Generator):
        return int(seed.integers(0, 2**64, dtype=np.uint64))
    value = whole_number(function, "seed", seed)
    if not 0 <= value < 2**64:
        raise ValueError(f"{function}: seed must be from 0 to 2**64 - 1 (got {value})")
    return value


def options(function: str, abs_tol: Any, rel_tol: Any, max_evaluations: Any, method: Any,
            seed: Any, threads: Any) -> Tuple[float, float, int, str, int, int]:
    """The options of a rectangle call in the core's types."""
    abs_tol = real_number(function, "abs_tol", abs_tol)
    rel_tol = real_number(function, "rel_tol", rel_tol)
    budget = whole_number(function, "max_evaluations", max_evaluations)
    if not -2**63 <= budget < 2**63:
        raise ValueError(f"{function}: max_evaluations must be from 1 to 2**63 - 1 "
                         f"(got {budget})")
    if not isinstance(method, str):
        raise TypeError(f"{function}: method must be one of {_METHOD_LIST} (a string), not "
                        f"{_type_name(method)}")
    core_method = _METHODS.get(method)
    if core_method is None:
        raise ValueError(f"{function}: method {method!r} is not one of {_METHOD_LIST}")
    count = whole_number(function, "threads", threads)
    if not 0 <= count <= MAX_THREADS:
        raise ValueError(f"{function}: threads must be 0 (one per hardware thread) or from 1 "
                         f"to {MAX_THREADS} (got {count})")
    return abs_tol, rel_tol, budget, core_method, seed_value(function, seed), count


# Converted options by the caller's values and their types (a repeated call with the same
# options skips the conversion); seeds drawn from a Generator are never kept.
_OPTIONS_SEEN: Dict[tuple, tuple] = {}


def cached_options(function: str, abs_tol: Any, rel_tol: Any, max_evaluations: Any,
                   method: Any, seed: Any, threads: Any) -> Tuple[float, float, int, str, int, int]:
    """options(), remembered for values of the plain types (float, int, str, None)."""
    key = (type(abs_tol), abs_tol, type(rel_tol), rel_tol, type(max_evaluations),
           max_evaluations, type(method), method, type(seed), seed, type(threads), threads)
    try:
        return _OPTIONS_SEEN[key]
    except (KeyError, TypeError):
        pass
    converted = options(function, abs_tol, rel_tol, max_evaluations, method, seed, threads)
    plain = (float, int, str, type(None))
    if all(type(v) in plain for v in (abs_tol, rel_tol, max_evaluations, method, seed,
                                      threads)):
        if len(_OPTIONS_SEEN) >= 256:
            _OPTIONS_SEEN.clear()
        _OPTIONS_SEEN[key] = converted
    return converted


def flag(function: str, name: str, x: Any) -> bool:
    if not isinstance(x, (bool, np.bool_)):
        raise TypeError(f"{function}: {name} must be True or False, not {_type_name(x)}")
    return bool(x)


_PROBLEM = re.compile(r"problem (\d+): (.*)", re.S)
_CORE_WORD = re.compile(r"\b(nu|lower|upper|mean|cov|rho)\b")


def user_message(function: str, message: str, names: Mapping[str, str],
                 batch: Optional[Tuple[int, ...]] = None) -> str:
    """The core's message in the caller's words: its argument names mapped through `names`,
    its problem number (C order over the flattened batch) as the batch index."""
    where = ""
    m = _PROBLEM.fullmatch(message)
    if m:
        k, message = int(m.group(1)), m.group(2)
        if batch:
            index = tuple(int(i) for i in np.unravel_index(k, batch))
            where = f"at batch index {index[0] if len(index) == 1 else index}: "
        else:
            where = f"problem {k}: "
    message = _CORE_WORD.sub(lambda w: names.get(w.group(1), w.group(1)), message)
    return f"{function}: {where}{message}"


def call_core(function: str, names: Mapping[str, str], batch: Optional[Tuple[int, ...]],
              core_function, *args):
    """core_function(*args), its ValueError (a bad value the core found) reworded."""
    try:
        return core_function(*args)
    except ValueError as error:
        raise ValueError(user_message(function, str(error), names, batch)) from None
