#!/usr/bin/python3
"""Runs the same LOGBETA and BETA inputs through tovanhost on each built
target and counts the results that differ, and by how many ulps.

The targets share every line of the numerics; what may differ is the
platform's logarithm (glibc on Linux, the C runtime on Windows) and how
each compiler arranges the code.  Usage, after `make test` has built them:

    tools/compare_targets.py [--pairs N] [--seed S]
"""
import argparse
import csv
import io
import math
import os
import random
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TARGETS = {  # runner, program, module
    "x86_64": ([], "build/x86_64/hostkit/tovanhost", "build/x86_64/tovanmod.so"),
    "i386": ([], "build/i386/hostkit/tovanhost", "build/i386/tovanmod.so"),
    "win32": ([os.path.join(ROOT, "tools/wine-run.sh")], "build/win32/hostkit/tovanhost.exe",
              "build/win32/tovanmod.dll"),
}

REGIONS = [  # name, a range, b range (log-uniform)
    ("both below 15", (1e-3, 15), (1e-3, 15)),
    ("one small, one large", (1e-3, 15), (15, 1e15)),
    ("both large", (15, 1e300), (15, 1e300)),
    ("one tiny", (1e-300, 1e-3), (1e-3, 1e6)),
]


def log_uniform(rng, lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def ordered_bits(x):
    """The double's bits as an integer that counts ulps across zero."""
    u = struct.unpack("<q", struct.pack("<d", x))[0]
    return u if u >= 0 else -(u & 0x7FFFFFFFFFFFFFFF)


def run(target, rows):
    text = "a,b\n" + "".join("%r,%r\n" % r for r in rows)
    runner, program, module = TARGETS[target]
    command = runner + [os.path.join(ROOT, program), "table", "--module", os.path.join(ROOT, module), "-"]
    out = subprocess.run(command, input=text, capture_output=True, text=True, check=True)
    return list(csv.DictReader(io.StringIO(out.stdout)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=1000, help="pairs per region")
    parser.add_argument("--seed", type=int, default=20261214)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    rows = []
    for _, ra, rb in REGIONS:
        rows += [(log_uniform(rng, *ra), log_uniform(rng, *rb)) for _ in range(args.pairs)]

    results = {}
    for target, (_, program, module) in TARGETS.items():
        if os.path.exists(os.path.join(ROOT, program)) and os.path.exists(os.path.join(ROOT, module)):
            results[target] = run(target, rows)
        else:
            print("%s: not built, skipped" % target)
    base = results.get("x86_64")
    if base is None:
        sys.exit("the x86_64 build is needed as the reference")
    for target, got in results.items():
        if target == "x86_64":
            continue
        for column in ("LOGBETA", "BETA"):
            differing, worst = 0, 0
            for r0, r1 in zip(base, got):
                v0, v1 = float(r0[column]), float(r1[column])
                if r0[column] != r1[column]:
                    differing += 1
                    if math.isfinite(v0) and math.isfinite(v1):
                        worst = max(worst, abs(ordered_bits(v0) - ordered_bits(v1)))
            print("%-6s vs x86_64, %-7s: %d of %d results differ, by at most %d ulp"
                  % (target, column, differing, len(rows), worst))


if __name__ == "__main__":
    main()
