#!/usr/bin/python3
"""Runs the pairs of every comparison region through the module built for
each target and counts, against the x86-64 build, the LOGBETA and BETA
results that differ and by how many ulps, at x87 precision 64 and 53 bits.
Then it shows why they differ: it collects the arguments the method passes
to log (accuracy/log_probe, the x86-64 numerics with log routed through
it), has each target's own C library compute log of them
(accuracy/targets/target_values, run under qemu-user or Wine where need
be), and computes the same logarithms with the x87 unit natively and
correctly rounded.  Finally it puts each target's log into the x86-64
build's method and checks that this gives that target's results bit for
bit.

Usage, after the x86_64, i386 and win32 presets are built (make accuracy
builds them, and starts a Wine session for the Windows program):

    tools/compare_targets.py [--count N] [--markdown FILE]

--count is the number of pairs per region (as in docs/accuracy.md);
--markdown writes the section "Across targets" of docs/accuracy.md.
"""
import argparse
import collections
import os
import re
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WINE = os.path.join(ROOT, "tools/wine-run.sh")

# name: (runner, program, module), paths relative to the checkout, where
# the programs run (a Windows program under Wine reads the same relative
# paths).
TARGETS = {
    "x86_64": ([], "build/x86_64/accuracy/targets/target_values", "build/x86_64/tovanmod.so"),
    "i386": ([], "build/i386/accuracy/targets/target_values", "build/i386/tovanmod.so"),
    "win32": ([WINE], "build/win32/accuracy/targets/target_values.exe", "build/win32/tovanmod.dll"),
}
LOG_PROBE = "build/x86_64/accuracy/log_probe"
PRECISIONS = ("64", "53")
OTHERS = ("i386", "win32")
TARGET_TITLES = {
    "i386": "i386 (glibc)",
    "win32": "Windows DLL (Wine)",
}


def run(command, text=""):
    out = subprocess.run(command, input=text, capture_output=True, text=True, cwd=ROOT)
    if out.returncode != 0:
        sys.exit("compare_targets: %s failed (exit status %d): %s"
                 % (" ".join(command), out.returncode, out.stderr.strip()))
    return out.stdout.splitlines()


def ordered(u):
    """A double's bit pattern as an integer that counts ulps across zero."""
    return u if u < 1 << 63 else -(u & 0x7FFFFFFFFFFFFFFF)


def is_finite(u):
    return (u >> 52) & 0x7FF != 0x7FF


def read_results(lines):
    """Per pair: ((LOGBETA bits, status), (BETA bits, status)); the value of
    a refused call is the host's invalid_result and is not compared."""
    rows = []
    for line in lines:
        lb, lb_status, beta, beta_status = line.split()
        rows.append(tuple((int(v, 16) if s == "0" else None, int(s))
                          for v, s in ((lb, lb_status), (beta, beta_status))))
    return rows


class Difference:
    """How one function's results on one region differ from x86-64's."""

    def __init__(self):
        self.count = 0
        self.worst = 0        # ulps, between finite values of one status
        self.other = 0        # a status or a class differs

    def add(self, mine, theirs):
        if mine == theirs:
            return
        self.count += 1
        (v0, s0), (v1, s1) = mine, theirs
        if s0 == s1 and v0 is not None and is_finite(v0) and is_finite(v1):
            self.worst = max(self.worst, abs(ordered(v0) - ordered(v1)))
        else:
            self.other += 1

    def text(self):
        if self.count == 0:
            return "0"
        t = "%d, ≤ %d ulp%s" % (self.count, self.worst, "" if self.worst == 1 else "s")
        if self.other:
            t += " (%d of another status or class)" % self.other
        return t


def imports_of_dll(path):
    """DLL name -> imported function names, from the image's import table."""
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], capture_output=True, text=True, cwd=ROOT)
    imports, current = collections.OrderedDict(), None
    for line in out.stdout.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            current = imports.setdefault(m.group(1), [])
            continue
        m = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if current is not None and m:
            current.append(m.group(1))
    return imports


def dynamic_log_of(path):
    """The versioned log symbol an ELF module takes from libm, or None."""
    out = subprocess.run(["objdump", "-T", path], capture_output=True, text=True, cwd=ROOT)
    for line in out.stdout.splitlines():
        fields = line.split()
        if fields and fields[-1] == "log" and "*UND*" in line:
            return "log@" + fields[-2].strip("()")
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=4096, help="pairs per region")
    parser.add_argument("--markdown", help="write the section of docs/accuracy.md to this file")
    args = parser.parse_args()

    for name, (_, program, module) in TARGETS.items():
        for path in (program, module):
            if not os.path.exists(os.path.join(ROOT, path)):
                sys.exit("compare_targets: %s is not built (build the %s preset)" % (path, name))
    if not os.path.exists(os.path.join(ROOT, LOG_PROBE)):
        sys.exit("compare_targets: %s is not built (build the x86_64 preset)" % LOG_PROBE)

    # The regions' pairs, as the accuracy report draws them.
    titles, keys, pair_lines = collections.OrderedDict(), [], []
    for line in run([TARGETS["x86_64"][1], "pairs", str(args.count)]):
        if line.startswith("# "):
            _, key, title = line.split(" ", 2)
            titles[key] = title
        else:
            key, a, b = line.split()
            keys.append(key)
            pair_lines.append("%s %s\n" % (a, b))
    pairs_text = "".join(pair_lines)

    results = {}
    for name, (runner, program, module) in TARGETS.items():
        for p in PRECISIONS:
            results[name, p] = read_results(run(runner + [program, "results", module, p], pairs_text))

    # The arguments of log in the method, at each precision, per pair.
    log_args = {p: [[int(x, 16) for x in line.split()] for line in run([LOG_PROBE, "args", p], pairs_text)]
                for p in PRECISIONS}
    arguments = sorted({x for p in PRECISIONS for row in log_args[p] for x in row})
    args_text = "".join("%016x\n" % x for x in arguments)
    logs = {name: [int(v, 16) for v in run(runner + [program, "log"], args_text)]
            for name, (runner, program, _) in TARGETS.items()}
    native = [tuple(int(v, 16) for v in line.split()) for line in run([LOG_PROBE, "logs"], args_text)]
    glibc = [n[0] for n in native]
    x87 = [n[1] for n in native]
    exact = [n[2] for n in native]
    log_of = {name: dict(zip(arguments, values)) for name, values in logs.items()}

    # Each other target's log put into the x86-64 build's method.
    substituted = {}
    with tempfile.TemporaryDirectory() as scratch:
        for name in OTHERS:
            table = os.path.join(scratch, name + ".logs")
            with open(table, "w") as f:
                f.writelines("%016x %016x\n" % (x, y) for x, y in zip(arguments, logs[name]))
            for p in PRECISIONS:
                substituted[name, p] = read_results(run([LOG_PROBE, "substitute", p, table], pairs_text))

    # BETA is e to the LOGBETA value by exp_asm, the x87 unit's f2xm1 and
    # fscale: on the values BETA exponentiates, the target's exp_asm (as this
    # machine runs that target's code) against the native one, and the
    # substitution with the target's exp_asm as well.
    exp_differs, fully = {}, {}
    for name in OTHERS:
        runner, program, _ = TARGETS[name]
        for p in PRECISIONS:
            sub = substituted[name, p]
            values = sorted({row[0][0] for row in sub if row[1][1] == 0})
            text = "".join("%016x\n" % v for v in values)
            theirs = dict(zip(values, (int(v, 16) for v in run(runner + [program, "exp", p], text))))
            ours = dict(zip(values, (int(v, 16) for v in run([LOG_PROBE, "exp", p], text))))
            exp_differs[name, p] = (sum(1 for v in values if theirs[v] != ours[v]), len(values))
            fully[name, p] = [(row[0], (theirs[row[0][0]], 0)) if row[1][1] == 0 else row for row in sub]

    # Per region, target and precision: how results differ, how many pairs
    # meet a log argument where the target's log differs from x86-64's, and
    # how many pairs the substitution reproduces.
    differ = collections.defaultdict(Difference)
    touched = collections.Counter()
    reproduced = collections.Counter()
    reproduced_fully = collections.Counter()
    unexplained = collections.Counter()  # differing pairs that meet no differing log
    pairs_in = collections.Counter(keys)
    for name in OTHERS:
        for p in PRECISIONS:
            base, got, sub = results["x86_64", p], results[name, p], substituted[name, p]
            for i, region in enumerate(keys):
                differ[region, name, p, "LOGBETA"].add(base[i][0], got[i][0])
                differ[region, name, p, "BETA"].add(base[i][1], got[i][1])
                meets = any(log_of[name][x] != log_of["x86_64"][x] for x in log_args[p][i])
                touched[region, name, p] += meets
                unexplained[region, name, p] += base[i][0] != got[i][0] and not meets
                reproduced[region, name, p] += sub[i] == got[i]
                reproduced_fully[region, name, p] += fully[name, p][i] == got[i]

    # The logarithms themselves.
    n_args = len(arguments)
    count = lambda pred: sum(1 for k in range(n_args) if pred(k))  # noqa: E731
    x86_is_glibc = logs["x86_64"] == glibc
    i386_vs_glibc = count(lambda k: logs["i386"][k] != glibc[k])
    win32_vs_glibc = count(lambda k: logs["win32"][k] != glibc[k])
    win32_vs_i386 = count(lambda k: logs["win32"][k] != logs["i386"][k])
    x87_vs_i386 = count(lambda k: x87[k] != logs["i386"][k])
    x87_vs_win32 = count(lambda k: x87[k] != logs["win32"][k])
    disputed = [k for k in range(n_args) if x87[k] != glibc[k]]
    glibc_right = sum(1 for k in disputed if glibc[k] == exact[k])
    x87_right = sum(1 for k in disputed if x87[k] == exact[k])
    glibc_wrong_all = count(lambda k: glibc[k] != exact[k])
    x87_wrong_all = count(lambda k: x87[k] != exact[k])

    dll_imports = imports_of_dll(TARGETS["win32"][2])
    dll_log_imported = any(f in ("log", "_log") for fs in dll_imports.values() for f in fs)
    elf_log = {name: dynamic_log_of(TARGETS[name][2]) for name in ("x86_64", "i386")}

    figures = dict(
        titles=titles, pairs_in=pairs_in, differ=differ, touched=touched, reproduced=reproduced,
        reproduced_fully=reproduced_fully, unexplained=unexplained, exp_differs=exp_differs,
        n_args=n_args, i386_vs_glibc=i386_vs_glibc, win32_vs_glibc=win32_vs_glibc,
        win32_vs_i386=win32_vs_i386, x87_vs_i386=x87_vs_i386, x87_vs_win32=x87_vs_win32,
        disputed=len(disputed), glibc_right=glibc_right, x87_right=x87_right, glibc_wrong_all=glibc_wrong_all,
        x87_wrong_all=x87_wrong_all, x86_is_glibc=x86_is_glibc, elf_log=elf_log,
        dll_imports=dll_imports, dll_log_imported=dll_log_imported)
    print_text(figures)
    if args.markdown:
        write_markdown(args.markdown, figures)

    everything = all(reproduced_fully[r, n, p] == pairs_in[r] and unexplained[r, n, p] == 0
                     for r in titles for n in OTHERS for p in PRECISIONS)
    if not everything:
        print("compare_targets: some differences are not explained by log and exp_asm", file=sys.stderr)
    return 0 if everything else 1


def print_text(f):
    print("log arguments in the method (both precisions): %d distinct" % f["n_args"])
    print("  x86_64 build's log is glibc's x86-64 log on every one: %s" % f["x86_is_glibc"])
    print("  i386 log != x86-64 glibc log: %d;  DLL log != x86-64 glibc log: %d;  DLL != i386: %d"
          % (f["i386_vs_glibc"], f["win32_vs_glibc"], f["win32_vs_i386"]))
    print("  native fyl2x/fyl2xp1 != i386 log: %d;  != DLL log: %d" % (f["x87_vs_i386"], f["x87_vs_win32"]))
    print("  where x87 and glibc differ (%d): glibc correctly rounded on %d, x87 on %d"
          % (f["disputed"], f["glibc_right"], f["x87_right"]))
    print("  not correctly rounded overall: glibc %d, x87 %d" % (f["glibc_wrong_all"], f["x87_wrong_all"]))
    print("modules: x86_64 takes %s, i386 takes %s; the DLL imports %s; log imported by the DLL: %s"
          % (f["elf_log"]["x86_64"], f["elf_log"]["i386"],
             "; ".join("%s (%s)" % (d, ", ".join(fs)) for d, fs in f["dll_imports"].items()),
             f["dll_log_imported"]))
    for p in PRECISIONS:
        print("\nx87 precision %s bits, against x86_64:" % p)
        for name in OTHERS:
            n, of = f["exp_differs"][name, p]
            print("  %s: exp_asm as run for it differs from native on %d of %d LOGBETA values" % (name, n, of))
            for region in f["titles"]:
                print("  %-6s %-13s LOGBETA %-18s BETA %-20s meet a different log %2d, unexplained %d; "
                      "reproduced with its log %d, with its log and exp_asm %d, of %d"
                      % (name, region, f["differ"][region, name, p, "LOGBETA"].text(),
                         f["differ"][region, name, p, "BETA"].text(), f["touched"][region, name, p],
                         f["unexplained"][region, name, p], f["reproduced"][region, name, p],
                         f["reproduced_fully"][region, name, p], f["pairs_in"][region]))


def write_markdown(path, f):
    titles, pairs_in = f["titles"], f["pairs_in"]
    dll = "; ".join("`%s` (%s)" % (d, ", ".join("`%s`" % x for x in fs)) for d, fs in f["dll_imports"].items())
    total = sum(pairs_in.values())
    lines = [
        "## Across targets\n",
        "The same %d pairs (every region above) through the module built for Linux i386 and for Windows (the "
        "DLL, under Wine), each loaded by a host-kit program built for its own target, counted against the "
        "x86-64 build, at x87 precision 64 and 53 bits (`tools/compare_targets.py`, which `make accuracy` "
        "runs, prints the same figures).  The numerics are the same code on every target, with the same "
        "rounding points in the same x87 and SSE operations; what differs is the `log` that `safe_log` calls, "
        "the C library's:\n" % total,
        "- x86-64: glibc's x86-64 `log` (`%s`), computed in double arithmetic in SSE registers."
        % (f["elf_log"]["x86_64"] or "?"),
        "- i386: glibc's i386 `log` (`%s`): the x87 instruction `fyl2x` on ln 2 and x (`fyl2xp1` on x − 1 "
        "where |x − 1| ≤ 0.29), in the extended format, rounded to double by the module."
        % (f["elf_log"]["i386"] or "?"),
        "- Windows: mingw-w64's own `log`, linked into the DLL statically; the DLL imports only %s, and `log` "
        "is %s among its imports.  It is the same x87 sequence as glibc's i386 `log`.\n"
        % (dll, "not" if not f["dll_log_imported"] else "**nevertheless**"),
        "So the DLL's results depend on the processor's x87 transcendental instructions (`fyl2x` and `fyl2xp1` "
        "in `log`, `f2xm1` in BETA's `exp_asm`), not on the C runtime or the version of Windows.\n",
        "Per region and target: the results that differ from the x86-64 build's (how many, and the largest "
        "difference in ulps); the pairs whose computation passes `log` an argument on which that target's "
        "`log` differs from x86-64's; and the pairs on which the x86-64 build's method, with that target's "
        "`log` put in place of glibc's (accuracy/log_probe), gives the target's LOGBETA, BETA and statuses bit "
        "for bit, without and with the target's `exp_asm` as well.\n",
    ]
    for p in PRECISIONS:
        lines.append("x87 precision %s bits:\n" % p)
        lines.append("| region | target | LOGBETA differs | BETA differs | pairs meeting a different `log` | "
                     "reproduced with its `log` | … and its `exp_asm` |")
        lines.append("|---|---|---:|---:|---:|---:|---:|")
        for region, title in titles.items():
            for name in OTHERS:
                cells = []
                for counter in ("reproduced", "reproduced_fully"):
                    rep = f[counter][region, name, p]
                    cells.append("all" if rep == pairs_in[region] else "**%d of %d**" % (rep, pairs_in[region]))
                lines.append("| %s | %s | %s | %s | %d | %s | %s |" % (
                    title, TARGET_TITLES[name], f["differ"][region, name, p, "LOGBETA"].text(),
                    f["differ"][region, name, p, "BETA"].text(), f["touched"][region, name, p], *cells))
        lines.append("")
    unexplained = sum(f["unexplained"].values())
    exp_text = "; ".join("%s at %s bits: %d of %d" % (TARGET_TITLES[n], p, *f["exp_differs"][n, p])
                         for p in PRECISIONS for n in OTHERS)
    all_reproduced = all(f["reproduced_fully"][r, n, p] == pairs_in[r]
                         for r in titles for n in OTHERS for p in PRECISIONS)
    same_x87 = f["x87_vs_i386"] == 0 and f["x87_vs_win32"] == 0
    lines.append(
        "**The cause, checked on the logarithms themselves.**  The method passes `log` %d distinct arguments on "
        "these pairs (at both precisions).  On them the i386 `log` differs from glibc's x86-64 `log` on %d, the "
        "DLL's on %d, and the i386 and DLL logs differ from each other on %d.  `fyl2x`/`fyl2xp1` run natively "
        "on this machine's processor (x86-64 inline assembly, the same sequence, rounded to double) differs "
        "from the i386 `log` on %d and from the DLL's on %d.  Where the x87 value and glibc's differ (%d "
        "arguments), glibc's is the correctly rounded one on %d and the x87 one on %d (MPFR); over all the "
        "arguments glibc's x86-64 `log` is not correctly rounded on %d, the x87 one on %d.  %s  %s\n"
        % (f["n_args"], f["i386_vs_glibc"], f["win32_vs_glibc"], f["win32_vs_i386"], f["x87_vs_i386"],
           f["x87_vs_win32"], f["disputed"], f["glibc_right"], f["x87_right"], f["glibc_wrong_all"],
           f["x87_wrong_all"],
           "Every differing LOGBETA is a pair that meets such an argument." if unexplained == 0 else
           "**%d differing LOGBETA results meet no such argument.**" % unexplained,
           "With each target's own `log` put into the method, the targets agree bit for bit on LOGBETA "
           "everywhere." if all_reproduced else
           "**With each target's own `log` (and `exp_asm`) put into the method, some results still differ.**"))
    lines.append(
        "**BETA and the emulated x87 unit.**  The 32-bit programs here run under user-mode emulation (qemu), "
        "which computes the x87 instructions in software.  %s  `exp_asm` as the 32-bit builds run here, "
        "against the native one, on the LOGBETA values that BETA exponentiates, differs on: %s.  Those are "
        "the BETA results that the target's `log` alone does not reproduce (the last column but one); on a "
        "real 32-bit x86 processor they would be that processor's `f2xm1`.\n"
        % ("Its `fyl2x` and `fyl2xp1` agree with this processor's on every argument above." if same_x87 else
           "**Its `fyl2x` and `fyl2xp1` differ from this processor's on some arguments above.**", exp_text))
    with open(path, "w") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    sys.exit(main())
