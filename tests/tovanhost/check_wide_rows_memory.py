#!/usr/bin/python3
"""tovanhost table's peak resident set on 20 rows of 1 000 000 empty
fields with 64 threads stays within 256 MiB: each thread's freed storage
of a wide row must go back to the system, not stay in the thread's own
arena of the allocator (450 MiB on these rows before, 90 after: 20 rows are
enough to tell).  The rows and the count are bench/tovanhost_memory.py's.

Usage: check_wide_rows_memory.py TOVANHOST BENCH_FOLDER WORK_FOLDER"""
import os
import sys

LIMIT_MIB = 256


def main():
    tovanhost, bench, work = sys.argv[1:4]
    sys.path.insert(0, bench)
    import tovanhost_memory

    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "wide-1000000x20.csv")
    tovanhost_memory.write_wide(path, 1_000_000, 20)
    command = [tovanhost, "table", "--no-header", "--a", "1", "--b", "2", "-q", "-j", "64", path]
    peak = tovanhost_memory.peak_mib(command)
    print(f"peak resident set {peak:.1f} MiB with -j 64")
    if peak > LIMIT_MIB:
        print(f"more than {LIMIT_MIB} MiB")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
