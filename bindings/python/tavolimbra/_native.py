"""Finding and loading libtavolimbra.so, and the by-reference signatures of the routines
this package calls (every argument is a pointer: int32 for integers, float64 for reals).

The library is looked for, in this order:
  1. the file named by the environment variable TAVOLIMBRA_LIBRARY (no fallback when it is
     set: a wrong path is an error, not a silent switch to another copy);
  2. the build tree of the repository this package sits in: <repo>/build/libtavolimbra.so;
  3. the system's library search path (ctypes.util.find_library("tavolimbra")).
"""

import ctypes
import ctypes.util
import os
import threading
from pathlib import Path

ENVIRONMENT_VARIABLE = "TAVOLIMBRA_LIBRARY"

_int_p = ctypes.POINTER(ctypes.c_int)
_double_p = ctypes.POINTER(ctypes.c_double)

# name: (result type, argument types), all arguments by reference.
_SIGNATURES = {
    "sadmvn_": (None, [_int_p, _double_p, _double_p, _int_p, _double_p, _int_p, _double_p,
                       _double_p, _double_p, _double_p, _int_p]),
    "sadmvt_": (None, [_int_p, _int_p, _double_p, _double_p, _int_p, _double_p, _int_p,
                       _double_p, _double_p, _double_p, _double_p, _int_p]),
    "mvbvn_": (ctypes.c_double, [_double_p, _double_p, _int_p, _double_p]),
    "mvbvt_": (ctypes.c_double, [_int_p, _double_p, _double_p, _int_p, _double_p]),
    "mvphi_": (ctypes.c_double, [_double_p]),
    "phinv_": (ctypes.c_double, [_double_p]),
    "mvstdt_": (ctypes.c_double, [_int_p, _double_p]),
    "stdinv_": (ctypes.c_double, [_int_p, _double_p]),
}

# sadmvn_, sadmvt_ and stdinv_ keep process-wide state inside the library, so they run
# one at a time; the other routines touch only their arguments.
state_lock = threading.Lock()

_loaded = None
_load_lock = threading.Lock()


def _candidates():
    explicit = os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        return [explicit], True
    found = []
    here = Path(__file__).resolve()
    if len(here.parents) > 3:
        repo_build = here.parents[3] / "build" / "libtavolimbra.so"
        if repo_build.is_file():
            found.append(str(repo_build))
    system = ctypes.util.find_library("tavolimbra")
    if system:
        found.append(system)
    return found, False


class _Routines:
    """The library's routines as attributes, each with its by-reference prototype set on
    first use."""

    def __init__(self, path, handle):
        self._path = path
        self._handle = handle

    def __getattr__(self, name):
        if name not in _SIGNATURES:
            raise AttributeError(name)
        try:
            routine = getattr(self._handle, name)
        except AttributeError:
            raise OSError(f"{self._path} does not export {name}") from None
        routine.restype, routine.argtypes = _SIGNATURES[name]
        setattr(self, name, routine)
        return routine


def _load():
    paths, explicit = _candidates()
    if not paths:
        raise OSError(
            "libtavolimbra.so not found: build it (cmake -S . -B build && cmake --build build)"
            f" or set {ENVIRONMENT_VARIABLE} to the path of the shared library")
    errors = []
    for path in paths:
        try:
            return path, _Routines(path, ctypes.CDLL(path))
        except OSError as error:
            errors.append(f"{path}: {error}")
            if explicit:
                break
    raise OSError(f"cannot load the Tavolimbra library ({'; '.join(errors)}); set "
                  f"{ENVIRONMENT_VARIABLE} to the path of libtavolimbra.so")


def library():
    """The loaded library's routines (the library is loaded on first use)."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            _loaded = _load()
        return _loaded[1]


def library_path():
    """The file the library was loaded from (loading it if needed)."""
    library()
    return _loaded[0]


def by_ref_int(value):
    return ctypes.byref(ctypes.c_int(value))


def by_ref_double(value):
    return ctypes.byref(ctypes.c_double(value))


def double_array(array):
    """A pointer to the first element of a C-contiguous float64 numpy array."""
    return array.ctypes.data_as(_double_p)


def int_array(array):
    """A pointer to the first element of a C-contiguous int32 numpy array."""
    return array.ctypes.data_as(_int_p)
