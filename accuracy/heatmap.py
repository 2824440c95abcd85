#!/usr/bin/python3
"""Draws the heat map of the module's LOGBETA error from the CSV that
accuracy_report writes: four panels over log10(a) x log10(b), the upper row
at 64-bit x87 precision and the lower at 53 bits, on the left 1e-3 to 1e6
and on the right 1e-300 to 1e300, each cell coloured by the largest error
in ulps of the pairs drawn in it.

    heatmap.py CSV PNG

The colours are viridis, even in lightness and readable with every common
kind of colour blindness, on a continuous logarithmic scale shared by all
four panels.  Uses Debian's python3-matplotlib; the picture is a PNG with no
date in it, so the same CSV gives the same file.
"""
import csv
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.patheffects as effects  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import LogNorm  # noqa: E402
from matplotlib.ticker import LogLocator  # noqa: E402

SPLIT = math.log10(15)
FLOOR = 0.1          # errors below this many ulps (0 included) take the lowest colour
ONLY_NEAR_ZERO = "#d9d9d9"   # cells whose pairs all have |ln B| < 1e-3
BEYOND = "#ff00ff"   # a cell with a refused call or an infinite error
RANGES = {"zoom": "a, b from 1e-3 to 1e6", "full": "a, b from 1e-300 to 1e300"}


def read(path):
    panels = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            key = (row["panel"], row["precision"])
            p = panels.setdefault(key, {"cells": {}, "lo": math.inf, "hi": -math.inf, "samples": row["samples"]})
            i, j = int(row["i"]), int(row["j"])
            p["cells"][(i, j)] = float(row["max_ulps"]) if row["max_ulps"] else None
            p["lo"] = min(p["lo"], float(row["log10a_lo"]))
            p["hi"] = max(p["hi"], float(row["log10a_hi"]))
    return panels


def grid(panel):
    n = 1 + max(i for i, _ in panel["cells"])
    # Rows are b (vertical axis), columns a; NaN draws as the "bad" colour.
    z = [[math.nan] * n for _ in range(n)]
    for (i, j), v in panel["cells"].items():
        if v is not None:
            z[j][i] = max(v, FLOOR)
    return z


def branch_lines(ax, lo, hi):
    """a = 15 and b = 15, drawn and named on the panel itself."""
    halo = [effects.withStroke(linewidth=3, foreground="white")]
    style = dict(color="black", linestyle="--", linewidth=1.2, path_effects=halo)
    ax.axvline(SPLIT, **style)
    ax.axhline(SPLIT, **style)
    label = dict(fontsize=9, color="black", bbox=dict(facecolor="white", edgecolor="none", alpha=0.85, pad=1.5))
    span = hi - lo
    ax.text(SPLIT + 0.01 * span, hi - 0.03 * span, "a = 15", rotation=90, ha="left", va="top", **label)
    ax.text(hi - 0.03 * span, SPLIT + 0.01 * span, "b = 15", ha="right", va="bottom", **label)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: heatmap.py CSV PNG")
    panels = read(sys.argv[1])
    finite = [v for p in panels.values() for v in p["cells"].values() if v is not None and math.isfinite(v)]
    norm = LogNorm(vmin=FLOOR, vmax=max(finite + [10]))
    cmap = plt.get_cmap("viridis").copy()
    cmap.set_bad(ONLY_NEAR_ZERO)
    cmap.set_over(BEYOND)

    precisions = sorted({key[1] for key in panels}, key=int, reverse=True)
    fig, axes = plt.subplots(len(precisions), 2, figsize=(12, 5.6 * len(precisions)), constrained_layout=True,
                             squeeze=False)
    image = None
    for row, precision in zip(axes, precisions):
        for ax, key in zip(row, ["zoom", "full"]):
            panel = panels[(key, precision)]
            lo, hi = panel["lo"], panel["hi"]
            image = ax.imshow(grid(panel), origin="lower", extent=(lo, hi, lo, hi), cmap=cmap, norm=norm,
                              interpolation="nearest", aspect="equal")
            branch_lines(ax, lo, hi)
            ax.set_xlabel("log10(a)")
            ax.set_ylabel("log10(b)")
            ax.set_title("%s-bit x87 precision: %s" % (precision, RANGES[key]), fontsize=11)
    any_beyond = any(v is not None and not math.isfinite(v) for p in panels.values() for v in p["cells"].values())
    bar = fig.colorbar(image, ax=axes, shrink=0.6, extend="max" if any_beyond else "neither",
                       ticks=LogLocator(base=10))
    bar.set_label("largest LOGBETA error in the cell, ulps (log scale; grey: only |ln B| < 1e-3)")
    fig.suptitle("Module LOGBETA against MPFR, %s pairs per cell" % next(iter(panels.values()))["samples"],
                 fontsize=13)
    fig.savefig(sys.argv[2], dpi=90, metadata={"Software": None})


if __name__ == "__main__":
    main()
