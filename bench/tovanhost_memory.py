#!/usr/bin/python3
"""Peak memory of `tovanhost table` on wide rows, for any number of threads.

    bench/tovanhost_memory.py TOVANHOST [--jobs 1,8,64,1024] [--runs K]
                              [--compare OTHER_TOVANHOST]

Writes, beside the program, files of rows of empty fields (1 000 000
columns x 40 rows, 100 000 columns x 1000 rows) and of short rows with a
2 000-field row every 3 000 lines, runs `tovanhost table --no-header
--a 1 --b 2 -q -j N` on each with standard output to /dev/null, and
prints the largest resident set of the child (getrusage's ru_maxrss), the
least of K runs, in a table.  Every row is one the program cannot
evaluate (an empty field is no number): the whole row goes back out with
its error, the heaviest case for memory.  --compare adds a column for
another build, run alternately with this one.
"""
import argparse
import os
import subprocess

SHAPES = [
    ("1 000 000 x 40", "wide-1000000x40.csv", 1_000_000, 40),
    ("100 000 x 1000", "wide-100000x1000.csv", 100_000, 1000),
]


def write_wide(path, columns, rows):
    if os.path.exists(path):
        return
    line = "," * (columns - 1) + "\n"
    with open(path, "w") as f:
        for _ in range(rows):
            f.write(line)


def write_mixed(path):
    """Short rows, with one of 2 000 fields every 3 000 lines."""
    if os.path.exists(path):
        return
    wide = "1,2" + ",x" * 1998 + "\n"
    with open(path, "w") as f:
        for i in range(60_000):
            f.write(wide if i % 3000 == 1500 else f"{i % 97 + 1},{i % 13 + 2}\n")


def peak_mib(command):
    """The child's largest resident set, in MiB."""
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execv(command[0], command)
    _, status, usage = os.wait4(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        raise SystemExit(f"{' '.join(command)}: exit {code}")
    return usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tovanhost")
    parser.add_argument("--jobs", default="1,8,64,1024")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--compare")
    args = parser.parse_args()

    folder = os.path.dirname(os.path.abspath(args.tovanhost))
    inputs = []
    for label, name, columns, rows in SHAPES:
        path = os.path.join(folder, name)
        write_wide(path, columns, rows)
        inputs.append((label, path))
    mixed = os.path.join(folder, "wide-mixed-2000.csv")
    write_mixed(mixed)
    inputs.append(("short + 2 000 wide", mixed))

    programs = [("this", os.path.abspath(args.tovanhost))]
    if args.compare:
        programs.append(("other", os.path.abspath(args.compare)))
    header = f"| {'columns x rows':<18} | {'jobs':>5} |" + "".join(f" {'peak MiB (' + p + ')':>17} |" for p, _ in programs)
    print(header)
    print("|" + "-" * 20 + "|" + "-" * 7 + "|" + "".join("-" * 19 + "|" for _ in programs))
    for label, path in inputs:
        for jobs in args.jobs.split(","):
            figures = {name: [] for name, _ in programs}
            for _ in range(args.runs):
                for name, program in programs:
                    command = [program, "table", "--no-header", "--a", "1", "--b", "2", "-q", "-j", jobs, path]
                    figures[name].append(peak_mib(command))
            print(f"| {label:<18} | {jobs:>5} |" + "".join(f" {min(figures[p]):>17.1f} |" for p, _ in programs),
                  flush=True)


if __name__ == "__main__":
    main()
