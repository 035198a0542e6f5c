#!/usr/bin/python3
"""Plot of time against achieved error from the lattice benchmark's CSV.

One panel per problem family (equicorrelated orthants, whose true error is known, and random
rectangles, where the reported error is shown); one line per method and number of variables,
through the requested tolerances. Lower left is better.

Run: build/bench/tavolimbra_lattice_bench docs/lattice_bench.csv > docs/lattice_bench.txt
     /usr/bin/python3 docs/lattice_time_to_accuracy.py docs/lattice_bench.csv docs/lattice_time_to_accuracy.png
"""

import csv
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

STYLE = {"lattice": ("-", "o"), "adaptive": ("--", "s"), "scalar": (":", "^")}
LABELS = {"lattice": "lattice driver", "adaptive": "adaptive driver",
          "scalar": "plain scalar Richtmyer code"}
TITLES = {
    "orthant": "normal orthant, rho = 1/2 (true error)",
    "orthant_t": "t orthant, nu = 5, rho = 1/2 (true error)",
    "rectangle": "normal rectangle, random correlation (reported error)",
    "rectangle_t": "t rectangle, nu = 5, random correlation (reported error)",
}


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else "docs/lattice_bench.csv"
    target = sys.argv[2] if len(sys.argv) > 2 else "docs/lattice_time_to_accuracy.png"
    with open(source) as f:
        rows = list(csv.DictReader(f))
    sizes = sorted({int(r["n"]) for r in rows})
    colours = plt.cm.viridis([i / max(len(sizes) - 1, 1) for i in range(len(sizes))])
    colour = dict(zip(sizes, colours))
    fig, axes = plt.subplots(2, 2, figsize=(12, 9), sharey=True)
    for ax, (problem, title) in zip(axes.flat, TITLES.items()):
        for method, (line, marker) in STYLE.items():
            for n in sizes:
                pts = []
                for r in rows:
                    if r["problem"] != problem or r["method"] != method or int(r["n"]) != n:
                        continue
                    err = float(r["true_error"])
                    if math.isnan(err):
                        err = float(r["error"])
                    pts.append((max(err, 1e-9), float(r["seconds"]), r["status"],
                                float(r["abs_tol"])))
                if not pts:
                    continue
                pts.sort(key=lambda p: -p[3])  # through the tolerances, loosest first
                ax.plot([p[0] for p in pts], [p[1] for p in pts], line, marker=marker,
                        color=colour[n], markersize=4, linewidth=1)
                for e, t, status, _ in pts:
                    if status != "converged":  # budget spent: hollow red ring
                        ax.plot([e], [t], "o", markersize=9, markerfacecolor="none",
                                markeredgecolor="red")
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.invert_xaxis()
        ax.set_title(title, fontsize=10)
        ax.set_xlabel("achieved error")
        ax.grid(True, which="both", alpha=0.3)
    for ax in axes[:, 0]:
        ax.set_ylabel("seconds (one core)")
    handles = [plt.Line2D([], [], linestyle=l, marker=m, color="black", label=LABELS[k])
               for k, (l, m) in STYLE.items()]
    handles += [plt.Line2D([], [], color=colour[n], label=f"n = {n}") for n in sizes]
    handles.append(plt.Line2D([], [], marker="o", linestyle="none", markerfacecolor="none",
                              markeredgecolor="red", label="budget exhausted"))
    fig.legend(handles=handles, loc="lower center", ncol=6, fontsize=9)
    fig.suptitle("Time to accuracy: lattice driver, adaptive driver and the plain scalar Richtmyer "
                 "code (one run)")
    fig.tight_layout(rect=(0, 0.07, 1, 0.96))
    fig.savefig(target, dpi=110)


if __name__ == "__main__":
    main()
