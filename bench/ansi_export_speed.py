#!/usr/bin/python3
"""One-job speed of `tovanhost table` on an ANSI export against the same file in UTF-8.

    bench/ansi_export_speed.py TOVANHOST [--rows N] [--runs K] [--encoding cp1252]

Writes a spreadsheet's semicolon export of N rows (default 300 000: a
label with umlauts, a and b with decimal commas, CR LF) beside the
program, once in UTF-8 and once in the ANSI code page, then runs
`tovanhost table --jobs 1` on each, alternately, K times (default 9), with
standard output to /dev/null.  The machine may be shared, so it prints the
best and the median of each and their ratio; the goal is an ANSI run
within 10 % of the UTF-8 one.
"""
import argparse
import os
import random
import statistics
import subprocess
import time


def write_export(path, rows, encoding):
    rng = random.Random(20261215)
    lines = ["Messpunkt;Länge;Höhe"]
    for i in range(rows):
        a = f"{rng.uniform(0, 100):.6f}".replace(".", ",")
        b = f"{10 ** rng.uniform(-3, 3):.6f}".replace(".", ",")
        lines.append(f"Straße {i} größer;{a};{b}")
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode(encoding))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tovanhost")
    parser.add_argument("--rows", type=int, default=300_000)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--encoding", default="cp1252")
    args = parser.parse_args()

    folder = os.path.dirname(os.path.abspath(args.tovanhost))
    files = {}
    for encoding in ("utf-8", args.encoding):
        files[encoding] = os.path.join(folder, f"bench-export-{args.rows}-{encoding}.csv")
        write_export(files[encoding], args.rows, encoding)
    common = [args.tovanhost, "table", "--jobs", "1", "-d", ";", "--decimal-comma", "--a", "Länge", "--b", "Höhe"]
    commands = {"utf-8": common + [files["utf-8"]],
                args.encoding: common + ["--encoding", args.encoding, files[args.encoding]]}
    times = {encoding: [] for encoding in commands}
    for _ in range(args.runs):
        for encoding, command in commands.items():
            start = time.perf_counter()
            subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
            times[encoding].append(time.perf_counter() - start)
    for encoding, values in times.items():
        print(f"{encoding:>8}: best {min(values):.3f} s, median {statistics.median(values):.3f} s")
    print(f"{args.encoding} / utf-8: best {min(times[args.encoding]) / min(times['utf-8']):.3f}, "
          f"median {statistics.median(times[args.encoding]) / statistics.median(times['utf-8']):.3f}")


if __name__ == "__main__":
    main()
