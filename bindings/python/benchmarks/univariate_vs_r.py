#!/usr/bin/python3
"""ns per element of the vectorised univariate functions, against R's pnorm/qnorm/pt/qt on
the same inputs (by default 10 million uniform x in [-8, 8] and p in (0, 1)), best of three runs each,
measured in one session. Prints a Markdown table; R's column is empty without Rscript.

usage: /usr/bin/python3 bindings/python/benchmarks/univariate_vs_r.py [--size N]
(with tavolimbra importable: installed, or PYTHONPATH=build/bindings/python)
"""

import argparse
import shutil
import subprocess
import time

import numpy as np

import tavolimbra as tv

# (label, Python call, R expression) on x (arguments) or p (probabilities).
CASES = [
    ("norm_cdf", lambda x, p: tv.norm_cdf(x), "pnorm(x)"),
    ("norm_sf", lambda x, p: tv.norm_sf(x), "pnorm(x, lower.tail = FALSE)"),
    ("norm_logcdf", lambda x, p: tv.norm_logcdf(x), "pnorm(x, log.p = TRUE)"),
    ("norm_ppf", lambda x, p: tv.norm_ppf(p), "qnorm(p)"),
    ("t_cdf df=3", lambda x, p: tv.t_cdf(x, 3.0), "pt(x, 3)"),
    ("t_cdf df=30", lambda x, p: tv.t_cdf(x, 30.0), "pt(x, 30)"),
    ("t_sf df=3", lambda x, p: tv.t_sf(x, 3.0), "pt(x, 3, lower.tail = FALSE)"),
    ("t_logcdf df=3", lambda x, p: tv.t_logcdf(x, 3.0), "pt(x, 3, log.p = TRUE)"),
    ("t_ppf df=3", lambda x, p: tv.t_ppf(p, 3.0), "qt(p, 3)"),
    ("t_ppf df=30", lambda x, p: tv.t_ppf(p, 30.0), "qt(p, 30)"),
]


def python_times(x, p):
    out = []
    for _, call, _ in CASES:
        best = float("inf")
        for _ in range(3):
            start = time.perf_counter()
            call(x, p)
            best = min(best, time.perf_counter() - start)
        out.append(best / x.size * 1e9)
    return out


def r_times(x, p, folder):
    rscript = shutil.which("Rscript")
    if not rscript:
        return [None] * len(CASES)
    x.tofile(f"{folder}/x.bin")
    p.tofile(f"{folder}/p.bin")
    lines = [f'x <- readBin("{folder}/x.bin", "double", {x.size})',
             f'p <- readBin("{folder}/p.bin", "double", {p.size})',
             "best <- function(e) { b <- Inf; for (i in 1:3) b <- min(b, "
             "system.time(eval(e))[['elapsed']]); b }"]
    for _, _, expr in CASES:
        lines.append(f"cat(best(quote({expr})) / length(x) * 1e9, '\\n')")
    done = subprocess.run([rscript, "-e", "; ".join(lines)], capture_output=True, text=True,
                          check=True)
    return [float(v) for v in done.stdout.split()]


def main():
    import tempfile
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=10_000_000)
    size = parser.parse_args().size
    rng = np.random.default_rng(1)
    x = rng.uniform(-8.0, 8.0, size)
    p = rng.uniform(0.0, 1.0, size)
    ours = python_times(x, p)
    with tempfile.TemporaryDirectory() as folder:
        theirs = r_times(x, p, folder)
    print("| function | tavolimbra ns/element | R ns/element | R / tavolimbra |")
    print("|---|---:|---:|---:|")
    for (label, _, expr), a, b in zip(CASES, ours, theirs):
        r = "" if b is None else f"{b:.1f}"
        ratio = "" if b is None else f"{b / a:.2f}"
        print(f"| {label} (R: `{expr}`) | {a:.1f} | {r} | {ratio} |")


if __name__ == "__main__":
    main()
