"""The Python example of README.md runs as written and gives the probabilities it shows."""

import contextlib
import io
import re

from conftest import numbers, read_table


def readme_block(text, section, language):
    part = text.split(f"\n{section}\n", 1)[1].split("\n## ", 1)[0]
    return re.search(rf"```{language}\n(.*?)```", part, re.S).group(1)


def test_the_readme_example_gives_the_reference_probabilities(readme_text):
    code = readme_block(readme_text, "## Python", "python")
    assert len(code.splitlines()) == 5
    scope = {}
    shown = io.StringIO()
    with contextlib.redirect_stdout(shown):
        exec(compile(code, "README.md", "exec"), scope)
    # Trivariate orthant with correlations 1/2: 1/8 + 3 asin(1/2) / (4 pi) = 1/4.
    p, q = scope["p"], scope["q"]
    assert abs(p.value - 0.25) <= 1e-6 and p.status == 0
    assert [float(v) for v in shown.getvalue().split()] == [p.value, p.error, p.status]
    row = next(r for r in read_table("host_multivariate.csv")
               if r["family"] == "t" and numbers(r["lower"]) == [-1.0, -float("inf"), 0.5]
               and r["corr"] == "0.5 0.5 0.5")
    assert q.status == 0
    assert abs(q.value - float(row["value"])) <= 1e-6
