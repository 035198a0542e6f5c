#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/ (a few small files
each). The harnesses decode any byte string, so the seeds only need to reach each routine
and each mode once; the fuzzer finds the rest. Re-run after changing a harness's decoding.
Files named regression_* are inputs of past findings, kept beside the seeds by hand (this
script neither writes nor removes them)."""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20261222)


def write(target, name, data):
    d = os.path.join(HERE, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes(data))


def noise(n):
    return [rng.randrange(256) for _ in range(n)]


# Selector bytes: Input::integer() takes a special value for a selector below 96,
# Input::real() for one below 112; flag() is the low bit of a byte.
for routine in range(4):
    write("univariate", f"routine{routine}", [routine] + noise(40))
write("univariate", "specials", sum(([r % 4, 1, i, 0, i + 7, 9] for r, i in enumerate(range(0, 96, 4))), []))

write("bivariate", "quadrants", [1] + noise(60))
write("bivariate", "rectangles_valid", [0, 0] + noise(80))
write("bivariate", "rectangles_wild", [0, 1] + noise(80))

for routine in range(4):
    write("preparation", f"routine{routine}_valid", [routine, 0, 0] + noise(300))
    write("preparation", f"routine{routine}_wild", [routine, 1, 1] + noise(300))

for routine in range(6):
    write("rule", f"routine{routine}", [routine, 1, 1] + noise(120))

# adapt_: ndim chooser, ndim, length mode, ..., store mode near the end of the header.
for store in range(4):
    write("adapt", f"store{store}", [0, 150, 3, 10] + noise(40) + [store] + noise(200))
write("adapt", "minimum_length", [0, 150, 2, 0, 0] + noise(60))

write("drivers", "normal_valid", [0, 0, 2] + noise(400))
write("drivers", "t_valid", [1, 0, 3] + noise(400))
write("drivers", "normal_wild", [0, 1, 1] + noise(400))
write("drivers", "t_wild", [1, 1, 1] + noise(400))
write("drivers", "n_out_of_range", [0, 1, 0, 21] + noise(40))

# core: n, t flag, nu, limits, matrix, options; one seed per method and a t and a normal one.
for method in range(4):
    for student in (0, 1):
        write("core", f"method{method}_{'t' if student else 'normal'}",
              [2 + method, student, 0, 7] + noise(120) + [method] * 8)

