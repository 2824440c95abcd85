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
LOG_ROWS = ["module LOGBETA", "module LOGBETA x87 log", "log_beta direct", "glibc lgamma sum", "R lbeta", "GSL lnbeta", "Boost lgamma sum"]
BETA_ROWS = ["module BETA", "module BETA x87 log", "glibc exp(lgamma sum)", "R beta", "GSL beta", "Boost beta"]
FLOOR_ROW = "glibc log"
X87_LOG_ROW = "x87 log"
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


def median(xs):
    xs = sorted(x for x in xs if x is not None)
    if not xs:
        return None
    n = len(xs)
    return xs[n // 2] if n % 2 else (xs[n // 2 - 1] + xs[n // 2]) / 2


def quartiles(xs):
    xs = sorted(xs)
    if not xs:
        return None, None
    return xs[len(xs) // 4], xs[(3 * len(xs)) // 4]


def load_rounds(context):
    """(region, item) -> ns per call or operation, one value per paired round."""
    rounds = {}
    for key, text in context.items():
        if key.startswith("rounds/"):
            region, item = key[len("rounds/"):].split("/", 1)
            rounds[(region, item)] = [float(x) for x in text.split()]
    return rounds


# The two logs the module is timed with: glibc's (the shipped x86-64 module)
# and the DLL's x87 log; the suffix of their rows' names, the name of their
# timings.
LOGS = [("glibc", "", "log"), ("x87", " x87 log", "x87 log")]
LOG_TITLES = {"glibc": "glibc's log", "x87": "the DLL's x87 log"}
GOAL = 1.15


def region_rounds(rounds, region, shapes, suffix, log):
    """Per paired round of one region: the module's times, its floors and their ratios."""
    items = {item: values for (r, item), values in rounds.items() if r == region}
    count = len(items.get("module LOGBETA" + suffix, []))
    out = []
    for k in range(count):
        t = {item: values[k] for item, values in items.items() if k < len(values)}
        L, T = latency_floor.latencies(t, log), latency_floor.throughputs(t, log)
        if L is None or T is None:
            return []
        lat, exp_lat = latency_floor.region_floors(shapes, L)
        iss, exp_iss = latency_floor.region_issue_bounds(shapes, T)
        floor, beta_floor = max(lat, iss), max(lat + exp_lat, iss + exp_iss)
        logbeta, beta = t["module LOGBETA" + suffix], t["module BETA" + suffix]
        in_order = t.get("module LOGBETA" + suffix + " sorted")
        # The callback's own cost, the same code with either log.
        callback = t["module LOGBETA"] - t["log_beta direct"] if "log_beta direct" in t else None
        out.append(dict(lat=lat, iss=iss, floor=floor, beta_lat=lat + exp_lat, beta_iss=iss + exp_iss,
                        beta_floor=beta_floor, logbeta=logbeta, beta=beta, ratio=logbeta / floor,
                        beta_ratio=beta / beta_floor, in_order=in_order,
                        in_order_ratio=in_order / floor if in_order else None, log_latency=L["log"],
                        callback=callback,
                        log_routine=t.get("throughput/" + log + (" routine" if log == "x87 log" else ""))))
    return out


def summarise(per_round):
    """Medians over the rounds of every figure, and the quartiles of the two ratios."""
    s = {key: median([r[key] for r in per_round]) for key in per_round[0]}
    s["ratio_q"] = quartiles([r["ratio"] for r in per_round])
    s["beta_ratio_q"] = quartiles([r["beta_ratio"] for r in per_round])
    return s


def write_floor_and_goals(w, context, per_call, accuracy, clock_ghz):
    rounds = load_rounds(context)
    w("## Floor\n")
    if not rounds:
        w("(The run has no paired rounds: run `make bench` with its default `--rounds`.)\n")
        return {}
    n_rounds = context.get("rounds", "?")
    w("The method fixes its operations and their order (they are its rounding points).  Two things bound a "
      "call from below: the **latency chain**, each operation's latency added along the path each pair of a "
      "region takes through the method (which branch of log_beta, how many recurrence steps each log-gamma "
      "argument needs, which form of ln(1 + x), whether the exponential underflows outright), taking the "
      "later of two chains where they meet; and the **issue bound**, each operation's reciprocal throughput "
      "summed over every operation the call issues, on or off the chain, which no schedule can overlap "
      "further (bench/latency_floor.py counts them).  The floor is the larger of the two.  Loads of "
      "constants, integer work, comparisons and fabs count as free, so no code for this method can beat "
      "the floor; the benchmarks call on independent pairs one after another, and where the processor "
      "overlaps the end of one call with the start of the next, the time per call can come out below the "
      "latency chain, never below the issue bound.\n")
    w(f"**Paired rounds.**  The operations are timed in {n_rounds} rounds before the benchmarks, on the same "
      "logical CPU (bench/paired_rounds.cpp): in each round and region, each operation's latency chain and "
      "its independent issue (bench/x87_latency.cpp), then one pass of the region's pairs through each "
      "module's LOGBETA and BETA, each item the fastest of three timings in a row, all within about ten "
      "milliseconds.  Each round's module time is divided by "
      "the floor made of the same round's operations, and the ratios are the medians of those per-round "
      "ratios, with their quartiles over the rounds: a slow spell of the shared machine slows both sides of "
      "a ratio.  The module times in this section are the rounds' medians; those of the tables above come "
      "from the benchmarks and differ by the machine's moods.\n")
    cycles = (lambda t: f"{t * clock_ghz:.0f}") if clock_ghz else (lambda t: "-")
    operations = pooled_operations(context)
    if operations is None:
        w("(The rounds lack some operation's timing.)\n")
        return {}
    L, T = operations["latency"], operations["throughput"]
    w("| operation | latency, ns | cycles | reciprocal throughput, ns | cycles |")
    w("|---|---:|---:|---:|---:|")
    names = [("fadd", "x87 addition (80-bit)"), ("fmul", "x87 multiplication"), ("fdiv", "x87 division (80-bit)"),
             ("round", "rounding to double: store from the x87 unit and reload"),
             ("round_underflow", "the same, far below the double range (+0 and underflow)"),
             ("move", "one move between SSE and the x87 unit, through memory"),
             ("f2xm1", "f2xm1 on [0, 1)"), ("fscale", "fscale"),
             ("floor", "frndint toward -inf between two loads of the control word")]
    for key, text in names:
        lat, thr = L["log"][key], T["log"][key]
        w(f"| {text} | {lat:.1f} | {cycles(lat)} | {thr:.2f} | {cycles(thr)} |")
    for _, _, log in LOGS:
        text = ("glibc's log (SSE code; its throughput: independent calls)" if log == "log" else
                "the DLL's log (bench/dll_log.S; its latency: the whole routine; its throughput: its fyl2x or "
                "fyl2xp1 alone)")
        lat, thr = L[log]["log"], T[log]["log"]
        w(f"| {text} | {lat:.1f} | {cycles(lat)} | {thr:.2f} | {cycles(thr)} |")
    routine = operations["x87 log routine"]
    w("\n(Medians over every round and region.)  The issue bound counts, of the DLL's log, what it holds the x87 "
      "unit for, its fyl2x or fyl2xp1; the rest of the routine (fxam twice, the status word read twice, the "
      "80-bit store and reload, the call, the rounding store) is on the latency chain.  Independent calls of "
      f"the whole routine come one every {routine:.1f} ns.\n")

    summaries = {}
    for key, suffix, log in LOGS:
        for r in REGIONS:
            shapes = context.get("chains/" + r)
            per_round = region_rounds(rounds, r, shapes, suffix, log) if shapes else []
            if per_round:
                summaries[key, r] = summarise(per_round)
    for key, suffix, log in LOGS:
        w(f"With {LOG_TITLES[key]}, ns per call and the ratio to the floor (median of the rounds' ratios, "
          "quartiles in brackets):\n")
        w("| region | module LOGBETA | latency chain | issue bound | ÷ floor | module BETA | latency chain | "
          "issue bound | ÷ floor |")
        w("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for r in REGIONS:
            s = summaries.get((key, r))
            if not s:
                continue
            q, bq = s["ratio_q"], s["beta_ratio_q"]
            w(f"| {REGION_TITLES[r]} | {ns(s['logbeta'])} | {ns(s['lat'])} | {ns(s['iss'])} | "
              f"{s['ratio']:.2f} ({q[0]:.2f}–{q[1]:.2f}) | {ns(s['beta'])} | {ns(s['beta_lat'])} | "
              f"{ns(s['beta_iss'])} | {s['beta_ratio']:.2f} ({bq[0]:.2f}–{bq[1]:.2f}) |")
        w("")

    w("## Goals\n")
    w(f"In every region and with either log: LOGBETA and BETA each within {GOAL} times their floor, as "
      "measured in the same rounds.  Where a ratio misses, the last column gives what was measured about "
      "it: the same pairs taken in the order of their chains (sorted by chain shape, then by argument), so "
      "that every branch goes the way it went the call before; the drop from the region's own order to "
      "that one is what the branches the processor mispredicts cost.  (The machine's virtual processors "
      "expose no performance counters, so mispredictions are measured by this experiment rather than "
      "counted.)  Beside it, the callback's own cost (the call record, the argument checks, the call into "
      "the module file): the module's LOGBETA less log_beta linked into the program, in the same rounds.\n")
    w(f"| region | log | LOGBETA ÷ floor | ≤ {GOAL} | BETA ÷ floor | ≤ {GOAL} | LOGBETA in chain order ÷ floor | "
      "what the miss is |")
    w("|---|---|---:|---|---:|---|---:|---|")
    verdict = lambda x: "yes" if x <= GOAL else "**no**"  # noqa: E731
    misses = []
    for r in REGIONS:
        for key, _, _ in LOGS:
            s = summaries.get((key, r))
            if not s:
                continue
            reason = ""
            if s["ratio"] > GOAL or s["beta_ratio"] > GOAL:
                misses.append((r, key))
                if s["in_order_ratio"] is not None:
                    saved = 1 - s["in_order"] / s["logbeta"]
                    if s["ratio"] <= GOAL:
                        reason = "LOGBETA meets it; "
                    elif s["in_order_ratio"] <= GOAL:
                        reason = (f"branch mispredictions: in chain order {s['in_order_ratio']:.2f} × floor, "
                                  f"{100 * saved:.0f} % less time")
                    elif saved >= 0.03:
                        reason = (f"branch mispredictions in part ({100 * saved:.0f} % less time in chain order), "
                                  f"then {s['in_order_ratio']:.2f} × floor without them")
                    else:
                        reason = (f"not branches (chain order {100 * saved:+.0f} %): "
                                  f"{s['in_order_ratio']:.2f} × floor without them")
                    if s["ratio"] > GOAL and s["callback"] is not None:
                        reason += (f"; the callback around log_beta {s['callback']:.1f} ns "
                                   f"({100 * s['callback'] / s['logbeta']:.0f} % of the call)")
                    if s["beta_ratio"] > GOAL:
                        reason += (f"{'; ' if reason and not reason.endswith('; ') else ''}BETA "
                                   f"{s['beta'] - s['logbeta']:.0f} ns over LOGBETA against "
                                   f"{s['beta_floor'] - s['floor']:.0f} ns of floor for its exponential")
            in_order = "-" if s["in_order_ratio"] is None else f"{s['in_order_ratio']:.2f}"
            w(f"| {REGION_TITLES[r]} | {key} | {s['ratio']:.2f} | {verdict(s['ratio'])} | {s['beta_ratio']:.2f} | "
              f"{verdict(s['beta_ratio'])} | "
              f"{in_order} | {reason} |")
    w("")
    w("Where the ratio stays above the goal in chain order and without the callback, what is left is neither "
      "mispredicted branches nor the callback.  Without performance counters this report does not split it "
      "further; it is time that neither the latency chain nor the issue bound accounts for: operations off "
      "the critical chain that do not issue in its shadow, and what the floor counts as free (the calls "
      "inside the method, the x87 stack's exchanges, loads and stores of spilled values, comparisons).\n")

    w("### The fastest peer\n")
    w("| region | module LOGBETA | fastest peer, ln B | largest LOGBETA error, ulps: that peer, the module | "
      "why it is faster |")
    w("|---|---:|---|---:|---|")
    peers = [n for n in LOG_ROWS if not n.startswith("module") and n != "log_beta direct"]
    for r in REGIONS:
        mine = per_call.get(("module LOGBETA", r))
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
        w(f"| {REGION_TITLES[r]} | {ns(mine)} | {best} {ns(best_time)} | {errors} | {why} |")
    w("")
    return summaries


def pooled_operations(context):
    """The operations' latencies and throughputs, medians over every round and region."""
    pooled = {}
    for (region, item), values in load_rounds(context).items():
        pooled.setdefault(item, []).extend(values)
    pooled_median = {item: median(values) for item, values in pooled.items()}
    L = {log: latency_floor.latencies(pooled_median, log) for _, _, log in LOGS}
    T = {log: latency_floor.throughputs(pooled_median, log) for _, _, log in LOGS}
    if None in L.values() or None in T.values() or "throughput/x87 log routine" not in pooled_median:
        return None
    return {"latency": L, "throughput": T, "x87 log routine": pooled_median["throughput/x87 log routine"]}


def write_real_target(w, context, per_call, summaries, operations):
    w("## On the real target\n")
    w("The DLL that users run is 32-bit Windows code, and its `log` is mingw-w64's, linked in: the x87 "
      "unit's `fyl2x` (or `fyl2xp1` where |x − 1| ≤ 0.29) rounded to double, where the x86-64 module calls "
      "glibc's SSE `log`.  To time that `log` on this machine, the benchmarks build a module of their own "
      "(`tovanmod_dll_log`, never shipped): the x86-64 module's own object files, with every call of `log` "
      "sent to bench/dll_log.S, the DLL's instruction sequence from its disassembly (fxam, the 80-bit store "
      "and reload, fyl2x/fyl2xp1, the store that rounds to double).  The test `dll_log_module_is_the_dll` "
      "(bench/check_dll_log_module.py, in `make test`) holds it to the DLL's LOGBETA bits and statuses, run "
      "under Wine, on every pair of the regions at x87 precision 64 and 53.\n")
    w("| region | LOGBETA, glibc's log | LOGBETA, x87 log | ratio | BETA, glibc's log | BETA, x87 log | ratio | "
      "logs per call | log's share, x87 | floor, x87 log | ÷ floor |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in REGIONS:
        s, sg = summaries.get(("x87", r)), summaries.get(("glibc", r))
        if not s or not sg:
            continue
        g, x, bg, bx = sg["logbeta"], s["logbeta"], sg["beta"], s["beta"]
        shapes = context.get("chains/" + r)
        logs = latency_floor.region_log_count(shapes) if shapes else None
        share = f"{100 * logs * s['log_routine'] / s['logbeta']:.0f} %" if s and logs and s["log_routine"] else "-"
        w(f"| {REGION_TITLES[r]} | {ns(g)} | {ns(x)} | {ratio(x, g)} | {ns(bg)} | {ns(bx)} | {ratio(bx, bg)} | "
          f"{logs:.2f} | {share} | {ns(s['floor']) if s else '-'} | "
          f"{s['ratio']:.2f} |" if s and logs is not None else f"| {REGION_TITLES[r]} | - |")
    w("")
    w("The times are the paired rounds' medians (as in [Floor](#floor); the benchmarks' tables above give "
      "the same ratios within the machine's moods); *log's share* is the logarithms a call "
      "takes (from the chain shapes) times the time between independent calls of the x87 `log`, over LOGBETA's "
      "time in the same rounds; the floor and its ratio are those of the section above with the x87 `log`'s latency and "
      "throughput in it.  " +
      (f"The x87 `log` alone takes {operations['latency']['x87 log']['log']:.1f} ns of latency "
       f"(glibc's {operations['latency']['log']['log']:.1f}), and issues one every "
       f"{operations['throughput']['x87 log']['log']:.1f} ns "
       f"(glibc's {operations['throughput']['log']['log']:.1f}).  " if operations else "") +
      "The DLL itself, being i386 code, adds a little more: its arguments come on the stack, and each "
      "double a routine returns comes back in st(0) (the log's result after its own store and reload), "
      "which the module's `through_memory` stores and reloads once more to drop the extended precision: "
      "one more rounding to double per logarithm" +
      (f", {operations['latency']['log']['round']:.1f} ns of latency each on this machine" if operations else "") +
      ", where the x86-64 build moves the double through an SSE register.\n")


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
    w("- **module LOGBETA x87 log**, **module BETA x87 log**: the same, with the module built with the Windows "
      "DLL's `log` in place of glibc's (see [On the real target](#on-the-real-target)).")
    w("- **log_beta direct**: the numerical core linked into the program, through a function pointer.")
    w("- the peers: glibc `lgamma(a) + lgamma(b) - lgamma(a + b)` (and `exp` of it), R's standalone `lbeta` and "
      "`beta`, GSL's `gsl_sf_lnbeta_e` and `gsl_sf_beta_e`, Boost.Math's `lgamma` sum and `beta` (errors to "
      "errno), each a plain function in a file of its own.")
    w("- **glibc log**, **x87 log**: `log(a)` alone, glibc's and the DLL's, one logarithm per call: the method "
      f"needs about {LOGS_NEEDED} of them.\n")

    w("## Time per call, ns (median)\n")
    header = "| implementation | " + " | ".join(REGION_TITLES[r] for r in REGIONS) + " |"
    rule = "|---|" + "---:|" * len(REGIONS)
    w(header)
    w(rule)
    for name in LOG_ROWS + BETA_ROWS + [FLOOR_ROW, X87_LOG_ROW]:
        cells = [ns(per_call.get((name, r))) for r in REGIONS]
        label = f"**{name}**" if name.startswith("module") else name
        w(f"| {label} | " + " | ".join(cells) + " |")
    w("")

    w("## Ratio to the module\n")
    w("Each time over the module's in the same region: ln B rows (and the logs) over module LOGBETA, B rows "
      "over module BETA.  Below 1, faster than the module.\n")
    w(header)
    w(rule)
    for name in LOG_ROWS + BETA_ROWS + [FLOOR_ROW, X87_LOG_ROW]:
        base_name = "module BETA" if name in BETA_ROWS else "module LOGBETA"
        cells = [ratio(per_call.get((name, r)), per_call.get((base_name, r))) for r in REGIONS]
        w(f"| {name} | " + " | ".join(cells) + " |")
    w("")

    summaries = write_floor_and_goals(w, context, per_call, accuracy, clock_ghz)
    write_real_target(w, context, per_call, summaries, pooled_operations(context))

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
