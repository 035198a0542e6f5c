"""Shared fixtures: the reference tables of bindings/reference and the README."""

import csv
import math
from pathlib import Path

import pytest

BINDINGS = Path(__file__).resolve().parents[2]
REPOSITORY = BINDINGS.parent


def read_table(name):
    """Rows of bindings/reference/<name> as dicts; '#' lines are comments."""
    with open(BINDINGS / "reference" / name, newline="") as f:
        lines = [line for line in f if not line.startswith("#")]
    return list(csv.DictReader(lines))


def numbers(text):
    """A space-separated list of reals ('inf' and '-inf' included)."""
    return [float(v) for v in text.split()]


def relative_error(got, want):
    if want == got:
        return 0.0
    return abs(got - want) / abs(want) if want != 0 else math.inf


@pytest.fixture(scope="session")
def readme_text():
    return (REPOSITORY / "README.md").read_text()
