#!/usr/bin/python3
"""Writes docs/performance.md from the JSON output of the benchmarks
program and the accuracy summary that `make accuracy` writes.

    performance_report.py BENCH_JSON ACCURACY_SUMMARY_CSV OUTPUT_MD

The time per call of a benchmark is the median over its repetitions of the
time of one pass over a region's pairs, divided by the pair count.  The
method's latency floor comes from bench/latency_floor.py, with the
latencies and chain shapes measured in the same run; the peers' errors
beside the goals come from the accuracy summary.
"""
import csv
import json
import os
import sys

import latency_floor

# Logarithms the method needs per call, about: one per log-gamma term
# below 15; ln q, ln Gamma(p) and, for p/s above 1/32, ln(q/s) above.
LOGS_NEEDED = 3

REGIONS = ["small", "crossing", "disparate", "large", "tiny", "near_integer", "nearly_equal"]
REGION_TITLES = {
    "small": "both below 15",
    "crossing": "both in [0.5, 15)",
    "disparate": "one < 15, other 15 to 1e15",
    "large": "both 15 to 1e300",
    "tiny": "one 1e-300 to 1e-3, other to 1e6",
    "near_integer": "near-integers below 15",
    "nearly_equal": "large, nearly equal",
}
LOG_ROWS = ["module LOGBETA", "log_beta direct", "glibc lgamma sum", "R lbeta", "GSL lnbeta", "Boost lgamma sum"]
BETA_ROWS = ["module BETA", "glibc exp(lgamma sum)", "R beta", "GSL beta", "Boost beta"]
FLOOR_ROW = "glibc log"
THREADS_NAME = "module LOGBETA threads/all"
CLOCK_NAME = "clock/"


def time_ns(entry):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
    return entry["real_time"] * scale


def load_bench(path):
    with open(path) as f:
        data = json.load(f)
    per_call = {}  # (name, region) -> median ns per call
    spread = {}  # (name, region) -> coefficient of variation
    threads = {}  # thread count -> median items per second (all threads)
    clock_ghz = None  # additions per ns in a dependent chain: the effective clock
    for b in data["benchmarks"]:
        if b.get("run_type") != "aggregate":
            continue
        run = b["run_name"]
        if run.startswith(THREADS_NAME):
            if b["aggregate_name"] == "median":
                threads[int(b["threads"])] = b["items_per_second"]
            continue
        if run.startswith(CLOCK_NAME):
            if b["aggregate_name"] == "median":
                clock_ghz = b["pairs"] / time_ns(b)
            continue
        name, region = run.rsplit("/", 1)
        if b["aggregate_name"] == "median":
            per_call[(name, region)] = time_ns(b) / b["pairs"]
        elif b["aggregate_name"] == "cv":
            spread[(name, region)] = b["real_time"]
    repetitions = max((b.get("repetitions", 1) for b in data["benchmarks"]), default=1)
    return data["context"], per_call, spread, threads, repetitions, clock_ghz


def load_accuracy(path):
    accuracy = {}  # (region, implementation) -> (max ulps, wrong classes)
    if not os.path.exists(path):
        return accuracy
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            accuracy[(row["region"], row["implementation"])] = (float(row["max_ulps"]), int(row["wrong_class"]))
    return accuracy


def ns(x):
    if x is None:
        return "-"
    return f"{x:.1f}" if x < 100 else f"{x:.0f}"


def ratio(x, base):
    if x is None or not base:
        return "-"
    r = x / base
    return f"{r:.2f}" if r < 10 else f"{r:.0f}"


# Why a peer can be faster than the module where it is: its method, not
# the module's speed at its own method.
PEER_METHODS = {
    "glibc lgamma sum": "three calls of glibc's lgamma in double precision (SSE code, no x87 unit, no 80-bit "
                        "division) and a plain sum, which cancels where ln B is small next to its terms",
    "R lbeta": "double precision throughout; from 10 on a short correction series and one or two logarithms "
               "instead of a log-gamma",
    "GSL lnbeta": "double precision throughout, with error estimates",
    "Boost lgamma sum": "three log-gamma values in double precision and a plain sum",
}


def write_floor_and_goals(w, context, per_call, accuracy, clock_ghz):
    L = latency_floor.latencies(per_call)
    w("## Latency floor\n")
    if L is None:
        w("(The run has no latency benchmarks: run `make bench` with every benchmark.)\n")
        return
    w("The method fixes its operations and their order (they are its rounding points), so each call is a "
      "chain of dependent x87 operations, logarithms and moves between SSE and the x87 unit.  A short "
      "microbenchmark measures each one's latency on this machine, in the same run (bench/x87_latency.cpp: a "
      "chain of the operation, each waiting for the one before; f2xm1, fscale and the floor on arguments like "
      "exp_asm's), and bench/latency_floor.py adds them along the path each pair of a region takes through "
      "the method (which branch of log_beta, how many recurrence steps each log-gamma argument needs, which "
      "form of ln(1 + x), whether the exponential underflows outright), taking the later of two chains where "
      "they meet.  Loads of constants, integer work and early comparisons count as free, so no code for this "
      "method can beat the floor on a single call; the benchmarks call on independent pairs one after "
      "another, and where the processor overlaps the end of one call with the start of the next, the time "
      "per call can come out below it.\n")
    cycles = (lambda t: f"{t * clock_ghz:.0f}") if clock_ghz else (lambda t: "-")
    w("| operation | ns | cycles at the effective clock |")
    w("|---|---:|---:|")
    names = [("fadd", "x87 addition (80-bit)"), ("fmul", "x87 multiplication"), ("fdiv", "x87 division (80-bit)"),
             ("round", "rounding to double: store from the x87 unit and reload"),
             ("round_underflow", "the same, far below the double range (+0 and underflow)"),
             ("move", "one move between SSE and the x87 unit, through memory"), ("log", "glibc's log"),
             ("f2xm1", "f2xm1 on [0, 1)"), ("fscale", "fscale"),
             ("floor", "frndint toward -inf between two loads of the control word")]
    for key, text in names:
        w(f"| {text} | {L[key]:.1f} | {cycles(L[key])} |")
    w("")
    floors = {}
    for r in REGIONS:
        shapes = context.get("chains/" + r)
        if shapes:
            floors[r] = latency_floor.region_floors(shapes, L)
    w("| region | LOGBETA floor | module LOGBETA | ÷ floor | exp_asm floor | BETA floor | module BETA | ÷ floor |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|")
    for r in REGIONS:
        if r not in floors:
            continue
        log_floor, exp_floor = floors[r]
        mine = per_call.get(("module LOGBETA", r))
        beta = per_call.get(("module BETA", r))
        w(f"| {REGION_TITLES[r]} | {ns(log_floor)} | {ns(mine)} | {ratio(mine, log_floor)} | {ns(exp_floor)} | "
          f"{ns(log_floor + exp_floor)} | {ns(beta)} | {ratio(beta, log_floor + exp_floor)} |")
    w("")

    w("## Goals\n")
    w("In every region: LOGBETA at most 1.25 times the method's latency floor, and BETA at most the floor of "
      "LOGBETA plus exp_asm's own, as measured in the same run.  The fastest peer is beside them; where a "
      "peer is faster, the last column says why.\n")
    w("| region | module LOGBETA | ≤ 1.25 × floor | module BETA | ≤ floor + exp_asm | fastest peer, ln B | "
      "largest LOGBETA error, ulps: that peer, the module | why it is faster |")
    w("|---|---:|---|---:|---|---|---:|---|")
    peers = [n for n in LOG_ROWS if not n.startswith("module") and n != "log_beta direct"]

    def verdict(ok):
        return "-" if ok is None else ("yes" if ok else "**no**")

    for r in REGIONS:
        if r not in floors:
            continue
        log_floor, exp_floor = floors[r]
        mine = per_call.get(("module LOGBETA", r))
        beta = per_call.get(("module BETA", r))
        timed = [(per_call[(p, r)], p) for p in peers if (p, r) in per_call]
        best_time, best = min(timed) if timed else (None, None)
        acc, module_acc = accuracy.get((r, best)), accuracy.get((r, "module LOGBETA"))
        errors = "-"
        if acc and module_acc:
            errors = f"{acc[0]:.3g}, {module_acc[0]:.3g}"
            if acc[1]:
                errors += f" ({acc[1]} wrong class)"
        why = PEER_METHODS.get(best, "") if best_time is not None and mine and best_time < mine else \
            "the module is faster"
        w(f"| {REGION_TITLES[r]} | {ns(mine)} | {verdict(None if mine is None else mine <= 1.25 * log_floor)} | "
          f"{ns(beta)} | {verdict(None if beta is None else beta <= log_floor + exp_floor)} | "
          f"{best} {ns(best_time)} | {errors} | {why} |")
    w("")
    missed = [f"{REGION_TITLES[r]} ({per_call[('module LOGBETA', r)] / floors[r][0]:.2f} × floor)" for r in REGIONS
              if r in floors and ("module LOGBETA", r) in per_call
              and per_call[("module LOGBETA", r)] > 1.25 * floors[r][0]]
    if missed:
        w("LOGBETA misses its goal in " + "; ".join(missed) + ".  Where both arguments are below 15 the floor "
          "is the slowest of three log-gamma chains, which are independent; the module evaluates them one "
          "call after another, each ending in a call of log, and the processor overlaps them only in part.  "
          "The peers that are faster there compute in double precision with cheaper methods; the accuracy "
          "column shows what that costs them where ln B is small next to its terms or one argument is "
          "large.\n")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: performance_report.py BENCH_JSON ACCURACY_SUMMARY_CSV OUTPUT_MD")
    context, per_call, spread, threads, repetitions, clock_ghz = load_bench(sys.argv[1])
    accuracy = load_accuracy(sys.argv[2])
    out = []
    w = out.append

    w("# Performance against the peers\n")
    w("Regenerated by `make bench` (bench/benchmarks.cpp and bench/performance_report.py); do not edit by hand.\n")
    w("## Machine\n")
    w("| | |\n|---|---|")
    w(f"| processor | {context.get('cpu_model', 'unknown')}, {context.get('num_cpus')} logical CPUs "
      f"at {context.get('mhz_per_cpu')} MHz (as the system reports it) |")
    w(f"| system | {context.get('kernel', 'unknown')} |")
    w(f"| compiler | {context.get('compiler', 'unknown')}, the module at -O2 |")
    w(f"| peers | {context.get('peers', 'unknown')} |")
    if clock_ghz:
        w(f"| effective clock | {clock_ghz:.2f} GHz: a chain of dependent integer additions, one cycle each, "
          "median over the run (a virtual machine may run below its nominal clock, and a busy neighbour on the "
          "same core slows floating-point work more than this chain; the ratios between rows vary less than "
          "the times) |")
    pinned = context.get("pinned_cpu", "none")
    if pinned != "none":
        w(f"| placement | every single-threaded benchmark on logical CPU {pinned}, the fastest of this machine's "
          "at a short trial of glibc's log (the logical CPUs of a shared or virtual machine need not be "
          "alike); the threads benchmark on all of them |")
    load = context.get("load_avg", [])
    w(f"| run | {context.get('date', '')}, load average {', '.join(f'{x:.2f}' for x in load)} at the start |")
    w("")
    w("## Method\n")
    w(f"Google Benchmark, {repetitions} repetitions of every benchmark with random interleaving (each repetition "
      "runs at a random point of the run, so that a slow spell of the machine does not fall on one benchmark "
      f"alone); the figures are medians.  Each benchmark walks the {context.get('pairs_per_region', '?')} pairs of "
      "one region of the accuracy report (docs/accuracy.md), the same pairs, and calls one implementation on each; "
      "the calls do not depend on each other, so the figures are throughput, as a host evaluating a column sees.\n")
    w("- **module LOGBETA**, **module BETA**: the module file loaded with the host kit, each call exactly as a "
      "host makes it: the call record's two argument slots pointed at the pair, the callback taken from the "
      "handler's block, the result slot written by the module.")
    w("- **log_beta direct**: the numerical core linked into the program, through a function pointer.")
    w("- the peers: glibc `lgamma(a) + lgamma(b) - lgamma(a + b)` (and `exp` of it), R's standalone `lbeta` and "
      "`beta`, GSL's `gsl_sf_lnbeta_e` and `gsl_sf_beta_e`, Boost.Math's `lgamma` sum and `beta` (errors to "
      "errno), each a plain function in a file of its own.")
    w("- **glibc log**: `log(a)` alone, one logarithm per call: the method needs about "
      f"{LOGS_NEEDED} of them.\n")

    w("## Time per call, ns (median)\n")
    header = "| implementation | " + " | ".join(REGION_TITLES[r] for r in REGIONS) + " |"
    rule = "|---|" + "---:|" * len(REGIONS)
    w(header)
    w(rule)
    for name in LOG_ROWS + BETA_ROWS + [FLOOR_ROW]:
        cells = [ns(per_call.get((name, r))) for r in REGIONS]
        label = f"**{name}**" if name.startswith("module") else name
        w(f"| {label} | " + " | ".join(cells) + " |")
    w("")

    w("## Ratio to the module\n")
    w("Each time over the module's in the same region: ln B rows (and glibc log) over module LOGBETA, B rows "
      "over module BETA.  Below 1, faster than the module.\n")
    w(header)
    w(rule)
    for name in LOG_ROWS + BETA_ROWS + [FLOOR_ROW]:
        base_name = "module BETA" if name in BETA_ROWS else "module LOGBETA"
        cells = [ratio(per_call.get((name, r)), per_call.get((base_name, r))) for r in REGIONS]
        w(f"| {name} | " + " | ".join(cells) + " |")
    w("")

    write_floor_and_goals(w, context, per_call, accuracy, clock_ghz)

    w("## What bounds the module\n")
    w("The module's operations and their order are its rounding points, and a change made for speed must leave "
      "every result bit for bit as it was (bench/compare_modules checks a new module against the previous one, "
      "call by call, under every rounding direction and x87 precision; docs/accuracy.md must come out the same).  "
      "Within that, what is left is the x87 arithmetic itself:\n")
    w("- **Both arguments below 15** the method adds three log-gamma values.  Each is an extended-precision "
      "evaluation: the recurrence Γ(x + 1) = x Γ(x) (up to 13 dependent multiplications each, for an argument just below 15; a sum of 15 or more goes to Stirling's series), two "
      "degree-6 Horner chains, an 80-bit division, a rounding to double and a logarithm.  *three log_gamma* is "
      "what those three cost alone, on the same pairs: most of LOGBETA there.  A shorter chain (Estrin's "
      "scheme, fewer terms, double precision, a table) would round differently.  Reducing all three "
      "arguments first and taking the three logarithms after, so that no chain waits behind a call of "
      "log, gives the same bits but was measured 1.10 to 1.20 times slower in these regions: the split's "
      "stores, loads and branches cost more than the overlap gains.")
    w("- **From 15 on** the method needs two or three logarithms, four to six 80-bit divisions (p/s, two in "
      "ln(1 + x) when p/s is small, one or two in ln Γ(p), the reciprocals in the Stirling tails of q and s) "
      "and Horner chains of degree 5, with roundings to double in between; p/s, ln(1 + x) and the final sum "
      "sit on one dependent chain.")
    w("- **BETA** is e to the power of LOGBETA's value, by exp_asm: frndint between two loads of the control word "
      "(which stay), f2xm1 and fscale.  f2xm1 is microcoded and slow on current x86 processors.  Where B is "
      "below half the smallest subnormal (ln B below -745.2, as in the regions with large arguments), the "
      "result is +0 (the smallest subnormal when rounding upward) with underflow and inexact whatever the "
      "value, and exp_asm stores a tiny constant instead of taking the x87 unit's slow underflow.  BETA cannot "
      "start the exponential before ln B is known.  *exp_asm alone* is its cost on the region's ln B values "
      "without that wait.\n")
    w("| region | module LOGBETA | three log_gamma | " + f"{2 * LOGS_NEEDED} × log | BETA − LOGBETA | exp_asm alone |")
    w("|---|---:|---:|---:|---:|---:|")
    for r in REGIONS:
        mine = per_call.get(("module LOGBETA", r))
        beta = per_call.get(("module BETA", r))
        floor = per_call.get((FLOOR_ROW, r))
        w(f"| {REGION_TITLES[r]} | {ns(mine)} | {ns(per_call.get(('three log_gamma', r)))} | "
          f"{ns(2 * LOGS_NEEDED * floor if floor else None)} | {ns(beta - mine if beta and mine else None)} | "
          f"{ns(per_call.get(('exp_asm alone', r)))} |")
    w("")

    if threads:
        w("## Threads\n")
        w("LOGBETA through the callback on several threads at once, each with its own call record and result "
          "slot, all reading the same pairs (every region's, one after the other).  The callbacks keep no state: "
          "the module's one global, the host record, is only read, and only for a refused call; every thread "
          "checks that its results add up to the same bits as a single thread's.  On a machine with fewer cores "
          "than threads the extra threads share them.\n")
        w("| threads | calls per µs, all threads | ns per call, one thread's view | speed-up over 1 thread |")
        w("|---:|---:|---:|---:|")
        one = threads.get(1)
        for n in sorted(threads):
            rate = threads[n]
            w(f"| {n} | {rate / 1e6:.1f} | {n * 1e9 / rate:.1f} | "
              + (f"{rate / one:.2f}" if one else "-") + " |")
        w("")

    module_spread = [v for (name, _), v in spread.items() if name.startswith("module")]
    if module_spread:
        w(f"Spread: the coefficient of variation over the repetitions is at most {100 * max(module_spread):.1f} % "
          f"for the module's rows, and at most {100 * max(spread.values()):.1f} % for any row.\n")

    w("## tovanhost on a data file\n")
    w("Rows per second of `tovanhost table` on a file of a million pairs, with one thread and with every core, "
      "beside a plain copy of the file: [performance-tovanhost.md](performance-tovanhost.md), written by "
      "bench/tovanhost_rows.py in the same `make bench`.\n")

    with open(sys.argv[3], "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
