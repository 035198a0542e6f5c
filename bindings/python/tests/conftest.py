"""Which tavolimbra the tests import, and the shared tables of bindings/reference.

The package's Python files are taken from this source tree and its compiled part from a
CMake build when one is there: the file named by TAVOLIMBRA_EXTENSION (run_tests.sh sets it),
else <repository>/build/bindings/python/tavolimbra/_core*.so. Without a build tree the
installed package is imported (pip install ./bindings/python). So
`python3 -m pytest bindings/python` works after either `cmake --build build` or a pip
install, with no environment variables."""

import csv
import importlib
import math
import os
import sys
import sysconfig
import types
from pathlib import Path

import pytest

PYTHON_SOURCE = Path(__file__).resolve().parents[1]
BINDINGS = PYTHON_SOURCE.parent
REPOSITORY = BINDINGS.parent
EXTENSION_NAME = "_core" + sysconfig.get_config_var("EXT_SUFFIX")


def _extension_in_build_tree():
    explicit = os.environ.get("TAVOLIMBRA_EXTENSION")
    if explicit:
        if not Path(explicit).is_file():
            raise pytest.UsageError(f"TAVOLIMBRA_EXTENSION={explicit}: no such file")
        return Path(explicit)
    built = REPOSITORY / "build" / "bindings" / "python" / "tavolimbra" / EXTENSION_NAME
    return built if built.is_file() else None


def _import_tavolimbra():
    extension = _extension_in_build_tree()
    if extension is not None:
        # The compiled part first, under its package name; then the package from the
        # source tree, whose `from . import _core` finds it in sys.modules.
        # A bare package object whose path is the build folder imports the extension alone.
        package = types.ModuleType("tavolimbra")
        package.__path__ = [str(extension.parent)]
        sys.modules["tavolimbra"] = package
        importlib.import_module("tavolimbra._core")
        del sys.modules["tavolimbra"]
        sys.path.insert(0, str(PYTHON_SOURCE))
    try:
        import tavolimbra
    except ImportError as error:
        raise pytest.UsageError(
            f"cannot import tavolimbra ({error}): build it (cmake -S . -B build && cmake "
            "--build build) or install it (pip install --no-build-isolation ./bindings/python)"
        ) from None
    return tavolimbra, extension


TAVOLIMBRA, EXTENSION = _import_tavolimbra()


def pytest_report_header(config):
    where = f"build tree {EXTENSION}" if EXTENSION else "installed"
    return f"tavolimbra: {TAVOLIMBRA.library_path()} ({where})"


def pytest_configure(config):
    config.addinivalue_line("markers", "slow: takes more than a few seconds")


def read_table(name):
    """Rows of bindings/reference/<name> as dicts; '#' lines are comments."""
    with open(BINDINGS / "reference" / name, newline="") as f:
        lines = [line for line in f if not line.startswith("#")]
    return list(csv.DictReader(lines))


def numbers(text):
    """A space-separated list of reals ('inf', '-inf' and 'nan' included)."""
    return [float(v) for v in text.split()]


def relative_error(got, want):
    if want == got:
        return 0.0
    return abs(got - want) / abs(want) if want != 0 else math.inf


@pytest.fixture(scope="session")
def readme_text():
    return (REPOSITORY / "README.md").read_text()
