"""The Python example of README.md runs as written and gives the probabilities the shared
case table holds."""

import contextlib
import io
import re

import numpy as np

from conftest import numbers, read_table


def readme_block(text, section, language):
    part = text.split(f"\n{section}\n", 1)[1].split("\n## ", 1)[0]
    return re.search(rf"```{language}\n(.*?)```", part, re.S).group(1)


def test_the_readme_example_gives_the_reference_probabilities(readme_text):
    code = readme_block(readme_text, "## Python", "python")
    scope = {}
    shown = io.StringIO()
    with contextlib.redirect_stdout(shown):
        exec(compile(code, "README.md", "exec"), scope)
    # Trivariate orthant with correlations 1/2: 1/8 + 3 asin(1/2) / (4 pi) = 1/4.
    p, r, many = scope["p"], scope["r"], scope["many"]
    assert abs(p - 0.25) <= 1e-6
    row = next(row for row in read_table("cases_rectangle.csv")
               if row["family"] == "t" and row["nu"] == "3.0"
               and numbers(row["lower"]) == [-1.0, -np.inf, 0.5])
    assert r.status == "converged" and abs(r.value - float(row["value"])) <= 1e-6
    assert shown.getvalue().split() == [repr(p), repr(r.value), repr(r.error), r.status,
                                        str(r.evaluations), r.method]
    assert many.shape == (1000,) and ((0 <= many) & (many <= 1)).all()
