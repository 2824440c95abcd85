#!/usr/bin/python3
"""Draws the heat map of the module's LOGBETA error from the CSV that
accuracy_report writes: two panels over log10(a) x log10(b), 1e-3 to 1e6
and 1e-300 to 1e300, each cell coloured by the largest error in ulps of
the pairs drawn in it.

    heatmap.py CSV PNG

Uses Debian's python3-matplotlib; the picture is a PNG with no date in it,
so the same CSV gives the same file.
"""
import csv
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import BoundaryNorm, ListedColormap  # noqa: E402

# Error classes in ulps, from correctly rounded to far off.
BOUNDS = [0, 0.5, 1, 2, 4, 16, 256, 65536, math.inf]
LABELS = ["≤ 0.5", "≤ 1", "≤ 2", "≤ 4", "≤ 16", "≤ 256", "≤ 65536", "> 65536"]
COLOURS = ["#1a9850", "#91cf60", "#d9ef8b", "#fee08b", "#fdae61", "#f46d43", "#d73027", "#67001f"]
EMPTY = "#bdbdbd"
SPLIT = math.log10(15)


def read(path):
    panels = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            p = panels.setdefault(row["panel"], {"cells": {}, "lo": math.inf, "hi": -math.inf})
            i, j = int(row["i"]), int(row["j"])
            value = float(row["max_ulps"]) if row["max_ulps"] else None
            p["cells"][(i, j)] = value
            p["lo"] = min(p["lo"], float(row["log10a_lo"]))
            p["hi"] = max(p["hi"], float(row["log10a_hi"]))
    return panels


def grid(panel):
    n = 1 + max(i for i, _ in panel["cells"])
    # Rows are b (vertical axis), columns a; NaN draws as the "bad" colour.
    z = [[math.nan] * n for _ in range(n)]
    for (i, j), v in panel["cells"].items():
        if v is not None:
            # Class index: the first bound the error does not exceed.
            z[j][i] = next(k for k in range(len(BOUNDS) - 1) if v <= BOUNDS[k + 1]) + 0.5
    return z


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: heatmap.py CSV PNG")
    panels = read(sys.argv[1])
    cmap = ListedColormap(COLOURS)
    cmap.set_bad(EMPTY)
    norm = BoundaryNorm(range(len(COLOURS) + 1), cmap.N)

    fig, axes = plt.subplots(1, 2, figsize=(13, 6.2), constrained_layout=True)
    titles = {"zoom": "1e-3 to 1e6", "full": "1e-300 to 1e300"}
    image = None
    for ax, key in zip(axes, ["zoom", "full"]):
        panel = panels[key]
        lo, hi = panel["lo"], panel["hi"]
        image = ax.imshow(grid(panel), origin="lower", extent=(lo, hi, lo, hi), cmap=cmap, norm=norm,
                          interpolation="nearest", aspect="equal")
        ax.axvline(SPLIT, color="black", linestyle="--", linewidth=0.8)
        ax.axhline(SPLIT, color="black", linestyle="--", linewidth=0.8)
        ax.set_xlabel("log10(a)")
        ax.set_ylabel("log10(b)")
        ax.set_title("LOGBETA error, a and b from " + titles[key])
    bar = fig.colorbar(image, ax=axes, ticks=[k + 0.5 for k in range(len(LABELS))], shrink=0.8)
    bar.ax.set_yticklabels(LABELS)
    bar.set_label("largest error in the cell, ulps")
    fig.savefig(sys.argv[2], dpi=90, metadata={"Software": None})


if __name__ == "__main__":
    main()
