#!/usr/bin/python3
"""tovanhost table reads what Python's csv module writes as Python reads it.

    check_against_python_csv.py TOVANHOST WORK_FOLDER

Random valid files (fields with delimiters, doubled quotes, LF, CR LF and
CR inside quotes, over several lines; rows ending in LF, CR LF or CR) are
written by csv.writer and run through `tovanhost table`; every output row,
read back by csv.reader, starts with the input row's fields, unchanged.
A reader that cut a quoted field short, or merged records, fails here.
"""
import csv
import io
import os
import random
import subprocess
import sys


def random_text(rng):
    pieces = ["x", "y z", ",", ";", '"', '""', "\n", "\r\n", "\r", "Länge", "", " ", "\t", "a\nb\nc"]
    return "".join(rng.choice(pieces) for _ in range(rng.randrange(0, 6)))


def main():
    tovanhost, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    rng = random.Random(20261215)
    failures = 0
    for case in range(40):
        delimiter = rng.choice([",", ";", "\t"])
        line_end = rng.choice(["\n", "\r\n", "\r"])
        rows = [["a", "note", "b"]]
        for _ in range(rng.randrange(1, 60)):
            rows.append([repr(rng.uniform(0.1, 50)), random_text(rng), repr(rng.uniform(0.1, 50))])
        buffer = io.StringIO(newline="")
        csv.writer(buffer, delimiter=delimiter, lineterminator=line_end).writerows(rows)
        path = os.path.join(work, f"python_{case}.csv")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(buffer.getvalue())
        run = subprocess.run([tovanhost, "table", "-d", delimiter, "--functions", "LOGBETA", path],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = run.stdout.decode("utf-8")
        got = list(csv.reader(io.StringIO(out, newline=""), delimiter=delimiter))
        if run.returncode != 0 or len(got) != len(rows):
            print(f"{path}: exit {run.returncode}, {len(got)} rows for {len(rows)}: {run.stderr.decode()}")
            failures += 1
            continue
        for number, (want, row) in enumerate(zip(rows, got), 1):
            if row[:3] != want:
                print(f"{path}: row {number}: {row[:3]!r} where Python wrote {want!r}")
                failures += 1
                break
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
